#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <functional>
#include <memory>

// The desktop's VoIP push service, as the phone's system call bridge needs it: it delivers the pushes
// that announce calls and the device's push token. Linux has no such service: no implementation ships,
// the app never makes a bridge, and tests stand in a fake.
namespace corvane {

enum class PushType { voip, other };

// What the registry hands to the app, on the main thread.
class VoipPushRegistryDelegate {
public:
    virtual ~VoipPushRegistryDelegate() = default;

    // The device's push token for `type` is new or has changed.
    virtual void didUpdatePushCredentials(const QByteArray& token, PushType type) = 0;
    virtual void didInvalidatePushToken(PushType type) = 0;
    // A push of `type`; `completion` is to be called once it has been handled.
    virtual void didReceiveIncomingPush(
        const QJsonObject& payload, PushType type, std::function<void()> completion)
        = 0;
};

class VoipPushRegistry {
public:
    virtual ~VoipPushRegistry() = default;

    // Held weakly; called on the main thread.
    virtual void setDelegate(std::weak_ptr<VoipPushRegistryDelegate> delegate) = 0;
    virtual void setDesiredPushTypes(const QList<PushType>& types) = 0;
};

} // namespace corvane
