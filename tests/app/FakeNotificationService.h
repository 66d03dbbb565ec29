#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A desktop notification service (org.freedesktop.Notifications) on the private session bus, on a bus
// connection of its own: it records what it is asked and can close a notification as a user would.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout = 0;
    };

    // Registers the service on the private session bus; check isRegistered().
    FakeNotificationService();
    ~FakeNotificationService() override;

    bool isRegistered() const { return m_registered; }
    // What GetCapabilities answers from now on ("body" unless told otherwise).
    void setCapabilities(const QStringList& capabilities) { m_capabilities = capabilities; }
    const QList<Shown>& notified() const { return m_notified; }
    const QList<uint>& closeRequests() const { return m_closeRequests; }
    // The ids of the notifications shown now.
    QList<uint> open() const { return m_open; }
    // The user closes a notification.
    void dismiss(uint id);

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);

private:
    QString m_connectionName;
    bool m_registered = false;
    uint m_nextId = 1;
    QList<Shown> m_notified;
    QList<uint> m_closeRequests;
    QList<uint> m_open;
    QStringList m_capabilities {QStringLiteral("body")};
};
