/*
 * Keeps one table pairing each Region with its wire text and its log case name; every conversion,
 * the listing and the JSON parse read that table.
 */
#include <Halyard/config/Region.h>

namespace halyard {

namespace {
struct RegionNames {
    Region region;
    const char* raw;
    const char* caseName;
};

// Rows must stay in the enum's declaration order, because namesOf indexes this array by the enum's
// integer value; a reordered row would give, say, usEast the text of usCentral.
constexpr RegionNames kRegions[] = {
    {Region::auto_, "auto", "auto"},
    {Region::eu, "eu", "eu"},
    {Region::usCentral, "us-central", "usCentral"},
    {Region::usEast, "us-east", "usEast"},
    {Region::usWest, "us-west", "usWest"},
    {Region::caCentral, "ca-central", "caCentral"},
    {Region::apac, "apac", "apac"},
};

const RegionNames& namesOf(Region region)
{
    return kRegions[static_cast<int>(region)];
}
} // namespace

QList<Region> allRegions()
{
    QList<Region> regions;
    for (const RegionNames& names : kRegions)
        regions.append(names.region);
    return regions;
}

QString rawValue(Region region)
{
    return QString::fromLatin1(namesOf(region).raw);
}

std::optional<Region> regionFromRawValue(const QString& raw)
{
    for (const RegionNames& names : kRegions) {
        // Linear, exact match: "us-east" gives usEast, while "US-East" or "usEast" give none.
        if (raw == QLatin1String(names.raw))
            return names.region;
    }
    return std::nullopt;
}

QString caseName(Region region)
{
    return QString::fromLatin1(namesOf(region).caseName);
}

QJsonValue toJson(Region region)
{
    return rawValue(region);
}

std::optional<Region> regionFromJson(const QJsonValue& value)
{
    // A null, number or other non-string JSON value gives none.
    if (!value.isString())
        return std::nullopt;
    return regionFromRawValue(value.toString());
}

} // namespace halyard
