#pragma once

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace support {

// A Secret Service of this test process's own: a private D-Bus session bus with gnome-keyring-daemon on
// it, its login keyring created and unlocked, everything in throw-away HOME and XDG folders. It points
// DBUS_SESSION_BUS_ADDRESS at that bus before libsecret first connects, so tests never touch the
// user's keyring, and test processes running in parallel each have their own. Started on first use,
// stopped when the test program ends (and by the kernel, should the test process die first).
class PrivateSecretService {
public:
    // Throws std::runtime_error when the service can't be started.
    static void ensureRunning();

    // Looks behind a keychain store's back at the generic-password items with this service and account.
    static int itemCount(const QString& service, const QString& account);
    // The data of the first such item; empty when there is none.
    static QByteArray itemData(const QString& service, const QString& account);
    // Creates or replaces such an item with the data as it is.
    static void putItem(const QString& service, const QString& account, const QByteArray& data);
};

// A fixture for tests that use the keychain.
class SecretServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PrivateSecretService::ensureRunning(); }
};

} // namespace support
