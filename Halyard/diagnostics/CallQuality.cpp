/*
 * Converts each grade to its fixed text and back; the reverse lookup runs each listed grade
 * through rawValue, so both directions share one spelling.
 */
#include <Halyard/diagnostics/CallQuality.h>

namespace halyard {

QString rawValue(CallQuality quality)
{
    switch (quality) {
    case CallQuality::excellent:
        return QStringLiteral("excellent");
    case CallQuality::good:
        return QStringLiteral("good");
    case CallQuality::fair:
        return QStringLiteral("fair");
    case CallQuality::poor:
        return QStringLiteral("poor");
    case CallQuality::bad:
        return QStringLiteral("bad");
    case CallQuality::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only for a value outside the six enumerators; the empty text matches no grade in
    // callQualityFromRawValue.
    return {};
}

std::optional<CallQuality> callQualityFromRawValue(const QString& raw)
{
    // A new grade must be added to this list as well as to the switch before it can be parsed
    // back.
    for (CallQuality quality : {CallQuality::excellent, CallQuality::good, CallQuality::fair,
             CallQuality::poor, CallQuality::bad, CallQuality::unknown}) {
        if (rawValue(quality) == raw)
            return quality;
    }
    return std::nullopt;
}

} // namespace halyard
