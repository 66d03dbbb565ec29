#pragma once

#include <QByteArray>

namespace updater {

// Whether `signature` (64 bytes) is a valid Ed25519 signature of `message` by the holder of the raw
// 32-byte `publicKey`. False for a key or signature of the wrong size.
bool isValidEd25519Signature(
    const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

} // namespace updater
