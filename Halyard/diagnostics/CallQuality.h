#pragma once

#include <QString>

#include <optional>

namespace halyard {

// The five grades of a call's mean opinion score, and `unknown` when no score could be given.
enum class CallQuality {
    excellent,
    good,
    fair,
    poor,
    bad,
    unknown,
};

// "excellent", "good", "fair", "poor", "bad", "unknown".
QString rawValue(CallQuality quality);
// The grade whose raw value is exactly `raw` (case-sensitive), or none.
std::optional<CallQuality> callQualityFromRawValue(const QString& raw);

} // namespace halyard
