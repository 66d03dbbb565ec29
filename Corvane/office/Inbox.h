#pragma once

#include "Corvane/phone/Notifier.h"

#include "kit/AlertKeyStore.h"
#include "kit/AlertList.h"
#include "kit/CorvaneClient.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The office's alerts for this user: the list as the server keeps it, which alerts were new when the
// user last looked, and whether they want the user's attention. It keeps the desktop tidy: the inbox's
// own notifications go once the user has looked at the alerts, and every notification of the app goes
// when it stops. It shows no error: failed requests are dropped. Main thread only.
//
// The app gives the inbox no server client, so it loads no alerts there; without one every request is
// skipped and stop() still works in full.
class Inbox final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<kit::AlertList> list READ list NOTIFY listChanged)
    Q_PROPERTY(QSet<QString> fresh READ fresh WRITE setFresh NOTIFY freshChanged)
    Q_PROPERTY(bool wanted READ wanted WRITE setWanted NOTIFY wantedChanged)
    Q_PROPERTY(bool looking READ looking WRITE setLooking NOTIFY lookingChanged)
public:
    // The user-info key that marks a notification as one of the inbox's own.
    static inline const QString noticeKey = QStringLiteral("corvane");

    explicit Inbox(std::shared_ptr<Notifier> notifier, QObject* parent = nullptr);

    // The alerts as last fetched or as the inbox last changed them; none before the first fetch and
    // after stop().
    std::optional<kit::AlertList> list() const { return m_list; }
    // The alerts that were unseen when the user last looked; the alerts screen clears it when it goes.
    QSet<QString> fresh() const { return m_fresh; }
    void setFresh(const QSet<QString>& fresh);
    // A check found unseen alerts; cleared when the user looks and by stop().
    bool wanted() const { return m_wanted; }
    void setWanted(bool wanted);
    // The alerts screen is on screen.
    bool looking() const { return m_looking; }
    void setLooking(bool looking);
    // The server client; every request is skipped without one.
    std::shared_ptr<kit::CorvaneClient> api() const { return m_api; }
    void setApi(std::shared_ptr<kit::CorvaneClient> api) { m_api = std::move(api); }
    // The keychain item of this device's alert key: the inbox only ever deletes it.
    const kit::AlertKeyStore& keys() const { return m_keys; }

    // Takes the alert off the list at once, then deletes it on the server; a failed delete reloads.
    void dismiss(const QString& id);
    // The user looks at the alerts: clears `wanted` and marks them seen.
    void look();
    // Empties the inbox, deletes the alert key and withdraws every notification the app posted.
    void stop();

    // Reloads the list (and marks it seen while the user is looking).
    QCoro::Task<> refresh();
    // Reloads and sets `wanted` when there are unseen alerts; never clears it.
    QCoro::Task<> check();
    // Marks every alert seen on the server, keeping the unseen ones in `fresh`, then withdraws the
    // inbox's own notifications.
    QCoro::Task<> markSeen();

Q_SIGNALS:
    void listChanged();
    void freshChanged();
    void wantedChanged();
    void lookingChanged();

private:
    QCoro::Task<> deleteOnServer(QString id);
    void removeDelivered();
    void setList(const std::optional<kit::AlertList>& list);
    // Changes `fresh` in place; always notifies.
    void changeFresh(const std::function<void(QSet<QString>&)>& change);

    std::shared_ptr<Notifier> m_notifier;
    std::optional<kit::AlertList> m_list;
    QSet<QString> m_fresh;
    bool m_wanted = false;
    bool m_looking = false;
    std::shared_ptr<kit::CorvaneClient> m_api;
    const kit::AlertKeyStore m_keys {QStringLiteral("com.vorrel.corvane.alerts")};
};

} // namespace corvane
