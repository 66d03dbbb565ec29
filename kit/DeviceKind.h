#pragma once

#include <QString>

#include <optional>

namespace kit {

// The platform word a device enrols with. The server knows exactly these two values, so a desktop
// Linux device enrols as `macos`: it is the server's word for a desktop client.
enum class DeviceKind { macos, ios };

// "macos" or "ios".
QString rawValue(DeviceKind kind);
// The kind whose raw text is exactly `raw` (case-sensitive); none otherwise.
std::optional<DeviceKind> deviceKindFromRawValue(const QString& raw);
// A kind hashes as its raw text.
size_t qHash(DeviceKind kind, size_t seed = 0) noexcept;

} // namespace kit
