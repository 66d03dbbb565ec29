#pragma once

#include <Halyard/rtc/RTCStatisticsReport.h>

#include <QString>
#include <QVariantMap>

namespace halyard {

// One statistics entry as the call report reads it: id, type, time in milliseconds since 1970, and
// the engine's values unchanged.
struct CallReportStatisticsRecord {
    QString id = {};
    QString type = {};
    double timestamp = 0;
    QVariantMap values = {};

    static CallReportStatisticsRecord from(const RTCStatistics& statistics)
    {
        return {statistics.id, statistics.type, statistics.timestampUs / 1000.0, statistics.values};
    }
};

} // namespace halyard
