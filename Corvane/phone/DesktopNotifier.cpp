/*
 * Speaks to the desktop notification service over D-Bus using only asynchronous calls. Each post
 * is recorded in m_posted under a serial before Notify goes out, and the reply stores the
 * service's id, which is then used to replace, close, or match a NotificationClosed signal. A
 * notice withdrawn before its id arrives leaves its serial in m_withdrawnEarly, and it is closed
 * once the reply comes. At construction the capabilities are asked for once, to learn whether
 * bodies need escaping.
 */
#include "Corvane/phone/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString appName = QStringLiteral("Corvane");

// Sent as a D-Bus byte: 0 low, 1 normal, 2 critical.
uchar urgencyLevel(Notice::Urgency urgency)
{
    switch (urgency) {
    case Notice::Urgency::low:
        return 0;
    case Notice::Urgency::normal:
        return 1;
    case Notice::Urgency::critical:
        return 2;
    }
    // Reached only with an out-of-range enum value, which falls back to normal.
    return 1;
}

// The service's expire_timeout: -1 leaves it to the desktop.
int expireTimeout(const std::optional<std::chrono::milliseconds>& timeout)
{
    if (!timeout)
        return -1;
    // Negative durations become 0 and large ones are capped, e.g. 3000000000 ms is sent as
    // 2147483647.
    return int(std::clamp<qint64>(timeout->count(), 0, std::numeric_limits<int>::max()));
}

} // namespace

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    // Only the service's own signals count: the connection matches the sender to the name's owner.
    m_bus.connect(
        service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    const QDBusMessage ask
        = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    // Until this reply arrives m_bodyMarkup stays true, so early bodies are escaped; an error
    // reply also leaves it true.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QStringList> reply = *done;
        if (!reply.isError())
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
    });
}

DesktopNotifier::~DesktopNotifier()
{
    // Drops the same match so the bus stops delivering NotificationClosed to this object.
    m_bus.disconnect(
        service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DesktopNotifier::post(const Notice& notice)
{
    // An earlier notice under this identifier is replaced in place once the service has named it;
    // one still waiting for its name is withdrawn instead.
    uint replaces = 0;
    // Walks backwards so removeAt(i) leaves unvisited entries in place. With A(id 0), B(id 7),
    // C(id 9) under one identifier, C's 9 is replaced, B is closed, and A's serial is parked.
    for (qsizetype i = m_posted.size() - 1; i >= 0; --i) {
        const Posted& earlier = m_posted.at(i);
        if (earlier.notice.identifier != notice.identifier)
            continue;
        if (earlier.id != 0 && replaces == 0)
            replaces = earlier.id;
        else
            withdraw(earlier);
        m_posted.removeAt(i);
    }

    // The new entry keeps id 0 until the reply; `replaces` carries the old id into Notify so the
    // service reuses it.
    const quint64 serial = m_nextSerial++;
    m_posted.append(Posted {notice, 0, serial});

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    QVariantMap hints {{QStringLiteral("urgency"), QVariant::fromValue(urgencyLevel(notice.urgency))}};
    if (notice.silent)
        hints.insert(QStringLiteral("suppress-sound"), true);
    // Server text (an alert's body, a caller's name) must not turn into links or images.
    const QString body = m_bodyMarkup ? notice.body.toHtmlEscaped() : notice.body;
    // Notify's arguments in order: app name, id to replace, icon (none), summary, body, actions
    // (none), hints, timeout.
    call << appName << replaces << QString() << notice.title << body << QStringList() << hints
         << expireTimeout(notice.timeout);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        // Removed whatever the reply, so a serial never lingers in m_withdrawnEarly.
        const bool withdrawn = m_withdrawnEarly.removeOne(serial);
        const auto posted = std::find_if(
            m_posted.begin(), m_posted.end(), [serial](const Posted& each) { return each.serial == serial; });
        // An error or a zero id leaves nothing to replace or close, so the entry is forgotten.
        if (reply.isError() || reply.value() == 0) {
            if (posted != m_posted.end())
                m_posted.erase(posted);
            return;
        }
        // Its entry was already removed by the withdrawal; now that the id is known, the notice is
        // closed.
        if (withdrawn)
            close(reply.value());
        else if (posted != m_posted.end())
            posted->id = reply.value();
    });
}

QList<Notice> DesktopNotifier::delivered() const
{
    QList<Notice> notices;
    for (const Posted& posted : m_posted)
        notices.append(posted.notice);
    return notices;
}

void DesktopNotifier::remove(const QStringList& identifiers)
{
    m_posted.removeIf([this, &identifiers](const Posted& posted) {
        if (!identifiers.contains(posted.notice.identifier))
            return false;
        withdraw(posted);
        return true;
    });
}

void DesktopNotifier::removeAll()
{
    for (const Posted& posted : std::as_const(m_posted))
        withdraw(posted);
    m_posted.clear();
}

void DesktopNotifier::onClosed(uint id, uint)
{
    // Matched by id, so entries still waiting for their id are never dropped here.
    m_posted.removeIf([id](const Posted& posted) { return posted.id == id; });
}

void DesktopNotifier::withdraw(const Posted& posted)
{
    if (posted.id != 0)
        close(posted.id);
    else
        m_withdrawnEarly.append(posted.serial);
}

void DesktopNotifier::close(uint id)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
    call << id;
    m_bus.asyncCall(call);
}

} // namespace corvane
