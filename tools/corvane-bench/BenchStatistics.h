#pragma once

#include <QList>
#include <QString>

// The median and 95th percentile of a set of samples, and how many there were.
struct Summary {
    double median = 0;
    double p95 = 0;
    qsizetype samples = 0;
};

Summary summarize(QList<double> samples);

// One row of the report: a name, then median, 95th percentile and sample count.
QString row(const QString& name, const Summary& summary, int decimals = 1);
// A row with a single value.
QString row(const QString& name, double value, int decimals = 1);
