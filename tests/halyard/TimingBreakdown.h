#pragma once

#include <QStringList>

// The labels of a timing breakdown's rows, in order: the lines between the two separators, each
// "<prefix>  <label>  <delta>  <from start>".
inline QStringList breakdownLabels(const QStringList& breakdown)
{
    QStringList labels;
    for (const QString& row : breakdown.mid(3, breakdown.size() - 4))
        labels.append(row.section(QStringLiteral("  "), 1, 1));
    return labels;
}
