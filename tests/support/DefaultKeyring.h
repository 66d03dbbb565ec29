#pragma once

#include <QString>

namespace support {

// Waits until the Secret Service on the bus at `address` serves a default collection, as a keyring
// daemon just started with --unlock does once it has made its login keyring. Whether it did within
// `limitMs`. Blocks the calling thread. Shared by the tests' private Secret Service and the bench's
// fresh desktops.
bool waitForDefaultKeyring(const QString& address, int limitMs);

} // namespace support
