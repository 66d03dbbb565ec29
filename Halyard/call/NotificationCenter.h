#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace halyard {

// Posted by the voice client with the raw text of every signalling frame it receives, under "message".
inline constexpr char kWebSocketMessageReceivedNotification[] = "ZuzidaWebSocketMessageReceived";
// Posted by a call's peer when an audio-device reset begins (no values) and after it (under
// "restoreSpeakerphone" and "wasSpeakerActive", whether the loudspeaker was on and is to be put back).
inline constexpr char kACMResetStartedNotification[] = "ACMResetStarted";
inline constexpr char kACMResetCompletedNotification[] = "ACMResetCompleted";
// Posted by the voice client when the loudspeaker came or went with a route change, under
// "isSpeakerEnabled" and "outputPortType".
inline constexpr char kAudioRouteChangedNotification[] = "AudioRouteChanged";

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
