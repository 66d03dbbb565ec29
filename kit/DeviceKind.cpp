#include "kit/DeviceKind.h"

#include <QHash>

namespace kit {

QString rawValue(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::macos:
        return QStringLiteral("macos");
    case DeviceKind::ios:
        return QStringLiteral("ios");
    }
    return QStringLiteral("macos");
}

std::optional<DeviceKind> deviceKindFromRawValue(const QString& raw)
{
    for (const DeviceKind kind : {DeviceKind::macos, DeviceKind::ios}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

size_t qHash(DeviceKind kind, size_t seed) noexcept
{
    return ::qHash(rawValue(kind), seed);
}

} // namespace kit
