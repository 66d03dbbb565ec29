#pragma once

#include <QList>
#include <QString>

// The median, 95th percentile and largest of a set of samples, and how many there were.
struct Summary {
    double median = 0;
    double p95 = 0;
    double max = 0;
    qsizetype samples = 0;
};

Summary summarize(QList<double> samples);

// What a row shows beside the median: the 95th percentile, or the largest sample (for a few rounds,
// where a percentile would be just the largest by another name).
enum class Spread { p95, max };

// One row of the report: a name, then median, the spread and sample count.
QString row(const QString& name, const Summary& summary, int decimals = 1, Spread spread = Spread::p95);
// A row with a single value.
QString row(const QString& name, double value, int decimals = 1);
