/*
 * Reduces a list of samples to its median, nearest-rank 95th percentile, largest value and count,
 * and formats report rows with the name left-aligned in 46 columns and each value right-aligned in
 * 9.
 */
#include "BenchStatistics.h"

#include <algorithm>
#include <cmath>

// The list is taken by value, so sorting it leaves the caller's list in its order; an empty list
// gives all zeros with a count of 0.
Summary summarize(QList<double> samples)
{
    Summary summary;
    summary.samples = samples.size();
    if (samples.isEmpty())
        return summary;
    std::sort(samples.begin(), samples.end());
    const auto at = [&samples](double quantile) {
        // Nearest rank: the smallest sample with at least `quantile` of the samples at or below it.
        const qsizetype rank = qsizetype(std::ceil(quantile * double(samples.size())));
        // Example: with 10 samples the rank is ceil(9.5) = 10, index 9, the largest; with 40 it is
        // 38, index 37. The clamp keeps the index inside the list.
        return samples.at(std::clamp<qsizetype>(rank - 1, 0, samples.size() - 1));
    };
    const qsizetype middle = samples.size() / 2;
    // An even count averages the two middle samples: for 4 sorted samples, the mean of indices 1
    // and 2.
    summary.median
        = samples.size() % 2 ? samples.at(middle) : (samples.at(middle - 1) + samples.at(middle)) / 2.0;
    summary.p95 = at(0.95);
    summary.max = samples.last();
    return summary;
}

QString row(const QString& name, const Summary& summary, int decimals, Spread spread)
{
    if (summary.samples == 0)
        return QStringLiteral("%1 %2").arg(name, -46).arg(QStringLiteral("no samples"));
    return QStringLiteral("%1 %2 %3 %4")
        .arg(name, -46)
        .arg(summary.median, 9, 'f', decimals)
        .arg(spread == Spread::max ? summary.max : summary.p95, 9, 'f', decimals)
        .arg(summary.samples, 8);
}

QString row(const QString& name, double value, int decimals)
{
    return QStringLiteral("%1 %2").arg(name, -46).arg(value, 9, 'f', decimals);
}
