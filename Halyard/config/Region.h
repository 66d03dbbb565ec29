#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace halyard {

// The region a signalling server is chosen for. `auto_` ("auto") is the region-less default host.
enum class Region {
    auto_,
    eu,
    usCentral,
    usEast,
    usWest,
    caCentral,
    apac,
};

// All regions, in their fixed order.
QList<Region> allRegions();
// The wire text: "auto", "eu", "us-central", "us-east", "us-west", "ca-central", "apac".
QString rawValue(Region region);
// The region whose wire text is exactly `raw` (case-sensitive), or none.
std::optional<Region> regionFromRawValue(const QString& raw);
// The case name for log lines: "auto", "eu", "usCentral", ...
QString caseName(Region region);

// JSON form: the wire text as a string.
QJsonValue toJson(Region region);
std::optional<Region> regionFromJson(const QJsonValue& value);

} // namespace halyard
