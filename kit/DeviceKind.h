#pragma once

#include "kit/RawText.h"

#include <QString>

namespace kit {

// The platform word a device enrols with. The server knows exactly these two values, so a desktop
// Linux device enrols as `macos`: it is the server's word for a desktop client.
enum class DeviceKind { macos, ios };

template <> struct RawTexts<DeviceKind> {
    static constexpr std::array<QStringView, 2> texts{u"macos", u"ios"};
};

// A kind hashes as its raw text.
size_t qHash(DeviceKind kind, size_t seed = 0) noexcept;

} // namespace kit
