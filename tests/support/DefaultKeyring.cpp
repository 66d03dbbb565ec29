/*
 * Polls the Secret Service on the bus at `address` until its "default" alias names a real
 * collection, or until `limitMs` runs out. The function opens its own named connection to that
 * address and calls ReadAlias, pausing 20 ms between tries. When it is done it drops that
 * connection by name.
 */
#include "support/DefaultKeyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QThread>

namespace support {

bool waitForDefaultKeyring(const QString& address, int limitMs)
{
    // A fixed connection name, so the disconnect below can find and drop this connection once the
    // wait is over.
    const QString name = QStringLiteral("corvane-keyring-probe");
    QElapsedTimer clock;
    clock.start();
    bool ready = false;
    {
        // The block ends this handle before the connection is dropped by name below.
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        while (!ready && clock.elapsed() < limitMs) {
            if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
                QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                    QStringLiteral("/org/freedesktop/secrets"),
                    QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
                call << QStringLiteral("default");
                // Each call may block for up to 2 s, so the wait can overrun `limitMs`: with a
                // 15000 ms limit, a call begun at 14990 ms can end near 16990 ms.
                const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
                // Ready only on a method reply, not an error, whose path is not "/". The service
                // answers "/" while the alias names no collection.
                ready = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                    && reply.arguments().first().value<QDBusObjectPath>().path() != QLatin1String("/");
            }
            if (!ready)
                QThread::msleep(20);
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return ready;
}

} // namespace support
