#pragma once

#include "kit/AlertWords.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kit {

// Opens the alerts the server seals for this device: AES-256-GCM under the device's alert key, sent as
// the base64 of the combined box (a 12-byte nonce, the ciphertext, a 16-byte tag).
namespace AlertSeal {

// The alert key's length in bytes.
inline constexpr qsizetype keyLength = 32;

// The alert's words; none for any failure (a key of another length, text that is not strict padded
// base64, a short box, a failed authentication, a plaintext that is not a whole AlertWords).
std::optional<AlertWords> open(const QString& sealed, const QByteArray& key);

} // namespace AlertSeal

} // namespace kit
