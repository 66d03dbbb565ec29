/*
 * Holds the alert list, the set of alerts unseen at the user's last look, and two flags, and
 * updates them from server replies. refresh() fetches, and check() fetches and then raises
 * `wanted`. look(), and refresh() while the user is looking, go through markSeen(), which records
 * the unseen ids and tells the server. Each coroutine copies the client before awaiting and checks
 * a QPointer after, so a missing client skips the request and a destroyed inbox skips the
 * follow-up.
 */
#include "Corvane/office/Inbox.h"

#include "Corvane/common/FailureText.h"
#include "Corvane/common/Notifying.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

namespace {

// Counts the items not yet seen; an empty list gives 0.
qint64 unseenIn(const QList<kit::AlertList::Item>& alerts)
{
    return std::count_if(
        alerts.cbegin(), alerts.cend(), [](const kit::AlertList::Item& item) { return !item.seen; });
}

} // namespace

Inbox::Inbox(std::shared_ptr<Notifier> notifier, QObject* parent)
    : QObject(parent)
    , m_notifier(std::move(notifier))
{
}

void Inbox::dismiss(const QString& id)
{
    if (!m_list)
        return;
    // The list changes locally first, with its unseen count recomputed from what remains, so the
    // alert leaves the screen before the server answers.
    QList<kit::AlertList::Item> remaining = m_list->alerts;
    remaining.removeIf([&id](const kit::AlertList::Item& item) { return item.id == id; });
    const qint64 unseen = unseenIn(remaining);
    setList(kit::AlertList {remaining, unseen});
    changeFresh([&id](QSet<QString>& fresh) { fresh.remove(id); });
    deleteOnServer(id);
}

QCoro::Task<> Inbox::deleteOnServer(QString id)
{
    const QPointer<Inbox> self(this);
    // Copied before the await, so a later setApi() does not change which client this request uses.
    const std::shared_ptr<kit::CorvaneClient> api = m_api;
    if (!api)
        co_return;
    const std::exception_ptr failure = (co_await outcomeOf(api->deleteAlert(id))).failure;
    // The list shows again what the server keeps.
    if (self && failure)
        co_await refresh();
}

void Inbox::look()
{
    setLooking(true);
    setWanted(false);
    markSeen();
}

void Inbox::stop()
{
    setList(std::nullopt);
    setFresh({});
    setWanted(false);
    m_keys.remove();
    m_notifier->removeAll();
}

QCoro::Task<> Inbox::refresh()
{
    const QPointer<Inbox> self(this);
    const std::shared_ptr<kit::CorvaneClient> api = m_api;
    if (!api)
        co_return;
    std::optional<kit::AlertList> fetched;
    try {
        fetched = co_await api->alerts();
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    setList(fetched);
    if (m_looking)
        co_await markSeen();
}

QCoro::Task<> Inbox::check()
{
    const QPointer<Inbox> self(this);
    co_await refresh();
    if (self && m_list && m_list->unseen > 0)
        setWanted(true);
}

QCoro::Task<> Inbox::markSeen()
{
    const QPointer<Inbox> self(this);
    const std::shared_ptr<kit::CorvaneClient> api = m_api;
    if (api && m_list && m_list->unseen > 0) {
        // Taken before the await, so `fresh` records what was unseen at this look even if the list
        // is replaced meanwhile. On success, the list shows this snapshot with every alert seen
        // and unseen set to 0.
        const QList<kit::AlertList::Item> snapshot = m_list->alerts;
        changeFresh([&snapshot](QSet<QString>& fresh) {
            for (const kit::AlertList::Item& item : snapshot) {
                if (!item.seen)
                    fresh.insert(item.id);
            }
        });
        const std::exception_ptr failure = (co_await outcomeOf(api->markAlertsSeen())).failure;
        if (!self || failure)
            co_return;
        QList<kit::AlertList::Item> seen = snapshot;
        for (kit::AlertList::Item& item : seen)
            item.seen = true;
        setList(kit::AlertList {seen, 0});
    }
    // Reached when there was nothing to mark or the server accepted the mark; a failed mark leaves
    // the notifications in place.
    removeDelivered();
}

void Inbox::removeDelivered()
{
    QStringList identifiers;
    for (const Notice& notice : m_notifier->delivered()) {
        // Only notifications whose user info holds noticeKey are withdrawn; the app's other
        // notifications stay until stop().
        if (notice.userInfo.contains(noticeKey))
            identifiers.append(notice.identifier);
    }
    m_notifier->remove(identifiers);
}

void Inbox::setList(const std::optional<kit::AlertList>& list)
{
    assignNotifying(this, m_list, list, &Inbox::listChanged);
}

void Inbox::setFresh(const QSet<QString>& fresh)
{
    assignNotifying(this, m_fresh, fresh, &Inbox::freshChanged);
}

void Inbox::changeFresh(const std::function<void(QSet<QString>&)>& change)
{
    change(m_fresh);
    Q_EMIT freshChanged();
}

void Inbox::setWanted(bool wanted)
{
    assignNotifying(this, m_wanted, wanted, &Inbox::wantedChanged);
}

void Inbox::setLooking(bool looking)
{
    assignNotifying(this, m_looking, looking, &Inbox::lookingChanged);
}

} // namespace corvane
