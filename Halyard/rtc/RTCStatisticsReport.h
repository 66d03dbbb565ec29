#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

namespace halyard {

// One statistics object: its id, its W3C type ("inbound-rtp", "candidate-pair", ...), its time in
// microseconds since 1970, and its values under their camelCase W3C names.
struct RTCStatistics {
    QString id;
    QString type;
    double timestampUs = 0;
    QVariantMap values;
};

struct RTCStatisticsReport {
    double timestampUs = 0;
    QMap<QString, RTCStatistics> statistics;
};

} // namespace halyard
