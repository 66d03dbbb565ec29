#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace halyard {

// Posted by the voice client with the raw text of every signalling frame it receives, under "message".
inline constexpr char kWebSocketMessageReceivedNotification[] = "ZuzidaWebSocketMessageReceived";

// The process's in-process notifications: a name with a dictionary of values, handed synchronously to
// every observer of `notified` on the posting thread. Observers connect with a context object of their
// own and pick the names they care for.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    // The one centre of the process, made on first use.
    static NotificationCenter& defaultCenter();

    void post(const QString& name, const QVariantMap& userInfo = {});

signals:
    void notified(const QString& name, const QVariantMap& userInfo);

private:
    NotificationCenter() = default;
};

} // namespace halyard
