/*
 * Fakes the freedesktop notification service on a named connection of its own to the private
 * session bus. It exports itself at the standard path and claims the service name, and the
 * destructor releases both before disconnecting. Notify records every call and reuses replacesId
 * only while that notification is still open; otherwise it hands out the next id, counting from 1.
 * CloseNotification logs each request and, like the user-side dismiss, removes an open id and
 * emits NotificationClosed with reason 3 or 2. Unknown ids emit nothing.
 */
#include "FakeNotificationService.h"

#include "support/PrivateSessionBus.h"

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

} // namespace

FakeNotificationService::FakeNotificationService()
    : m_connectionName(QStringLiteral("fake-notification-service"))
{
    QDBusConnection bus
        = QDBusConnection::connectToBus(support::PrivateSessionBus::ensureRunning(), m_connectionName);
    m_registered = bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && bus.registerService(serviceName);
}

FakeNotificationService::~FakeNotificationService()
{
    QDBusConnection bus(m_connectionName);
    bus.unregisterService(serviceName);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(m_connectionName);
}

uint FakeNotificationService::Notify(const QString& appName, uint replacesId, const QString&,
    const QString& summary, const QString& body, const QStringList&, const QVariantMap& hints, int timeout)
{
    const uint id = replacesId != 0 && m_open.contains(replacesId) ? replacesId : m_nextId++;
    m_notified.append({id, appName, replacesId, summary, body, hints, timeout});
    if (!m_open.contains(id))
        m_open.append(id);
    return id;
}

void FakeNotificationService::CloseNotification(uint id)
{
    m_closeRequests.append(id);
    if (m_open.removeOne(id))
        Q_EMIT NotificationClosed(id, 3);
}

QStringList FakeNotificationService::GetCapabilities()
{
    return m_capabilities;
}

void FakeNotificationService::dismiss(uint id)
{
    if (m_open.removeOne(id))
        Q_EMIT NotificationClosed(id, 2);
}
