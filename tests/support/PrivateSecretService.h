#pragma once

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace support {

// A Secret Service of this test process's own: gnome-keyring-daemon on the private session bus
// (PrivateSessionBus), its login keyring created and unlocked, so tests never touch the user's keyring.
// Started on first use, stopped with the bus when the test program ends.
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

    // A service name of the running test's own ("<prefix>.<test name>"), so tests never see each
    // other's items.
    static QString serviceOfThisTest(const QString& prefix)
    {
        return prefix + QLatin1Char('.')
            + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
};

} // namespace support
