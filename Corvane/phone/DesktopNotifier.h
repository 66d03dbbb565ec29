#pragma once

#include "Corvane/phone/Notifier.h"

#include <QDBusConnection>
#include <QObject>

namespace corvane {

// The Notifier on the desktop's notification service (org.freedesktop.Notifications on the session
// bus). It keeps the id the service gave each notice it posted, so that it can replace and withdraw
// them, and forgets a notice when the service says it was closed. A body is text, never markup: where
// the service would read markup, its characters are escaped. Without a notification service the
// app shows no notifications and carries on. Main thread only.
class DesktopNotifier final : public QObject, public Notifier {
    Q_OBJECT
public:
    explicit DesktopNotifier(
        const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DesktopNotifier() override;

    void post(const Notice& notice) override;
    QList<Notice> delivered() const override;
    void remove(const QStringList& identifiers) override;
    void removeAll() override;

private Q_SLOTS:
    void onClosed(uint id, uint reason);

private:
    struct Posted {
        Notice notice;
        // The service's id; 0 until its answer to Notify arrives.
        uint id = 0;
        // Distinguishes posts while their answer is on its way.
        quint64 serial = 0;
    };

    void withdraw(const Posted& posted);
    void close(uint id);

    QDBusConnection m_bus;
    QList<Posted> m_posted;
    // Posts withdrawn before the service answered with their id: closed once it does.
    QList<quint64> m_withdrawnEarly;
    quint64 m_nextSerial = 1;
    // Whether the service reads a body as markup ("body-markup"); taken as so until it has said.
    bool m_bodyMarkup = true;
};

} // namespace corvane
