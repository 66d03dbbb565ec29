/*
 * Lets a DeviceKind key a QHash by hashing its raw text.
 */
#include "kit/DeviceKind.h"

#include <QHash>

namespace kit {

size_t qHash(DeviceKind kind, size_t seed) noexcept
{
    return ::qHash(rawText(kind), seed);
}

} // namespace kit
