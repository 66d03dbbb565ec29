#pragma once

#include <Halyard/client/SystemCallAction.h>

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// The desktop's system call service, as the phone's system call bridge needs it: a provider that shows
// the app's calls in the system's own call interface and hands the user's actions on them to the app,
// and a controller that asks the system for call transactions. Linux has no such service: no
// implementation ships, the app never makes a bridge, and tests stand in fakes.
namespace corvane {

// Who the system shows a call is with.
struct SystemCallHandle {
    enum class Type { generic, phoneNumber };

    Type type = Type::generic;
    QString value;

    friend bool operator==(const SystemCallHandle&, const SystemCallHandle&) = default;
};

// What the system shows of a call.
struct SystemCallUpdate {
    std::optional<SystemCallHandle> remoteHandle;
    std::optional<QString> localizedCallerName;
    bool hasVideo = false;
    bool supportsHolding = false;
    bool supportsGrouping = false;
    bool supportsUngrouping = false;
    bool supportsDTMF = true;

    friend bool operator==(const SystemCallUpdate&, const SystemCallUpdate&) = default;
};

// Why a call ended, in the system's own values.
enum class SystemCallEndReason { failed = 1, remoteEnded = 2, unanswered = 3, answeredElsewhere = 4 };

// How the provider presents the app's calls.
struct SystemCallProviderConfiguration {
    bool supportsVideo = false;
    int maximumCallGroups = 1;
    int maximumCallsPerCallGroup = 1;
    QList<SystemCallHandle::Type> supportedHandleTypes;
    bool includesCallsInRecents = false;

    friend bool operator==(const SystemCallProviderConfiguration&, const SystemCallProviderConfiguration&)
        = default;
};

// The kinds of the provider's actions.
enum class SystemCallActionKind { start, answer, end, setMuted, playDTMF };

// What the provider hands to the app, on the main thread. Each action is settled by its receiver.
class SystemCallProviderDelegate {
public:
    virtual ~SystemCallProviderDelegate() = default;

    virtual void providerDidReset() = 0;
    virtual void performStartCall(const std::shared_ptr<halyard::SystemCallAction>& action) = 0;
    virtual void performAnswerCall(const std::shared_ptr<halyard::SystemCallAction>& action) = 0;
    virtual void performEndCall(const std::shared_ptr<halyard::SystemCallAction>& action) = 0;
    virtual void performSetMuted(const std::shared_ptr<halyard::SystemCallAction>& action, bool isMuted) = 0;
    virtual void performPlayDTMF(
        const std::shared_ptr<halyard::SystemCallAction>& action, const QString& digits)
        = 0;
    // The system gave up waiting for `action` to be settled.
    virtual void timedOutPerformingAction(
        const std::shared_ptr<halyard::SystemCallAction>& action, SystemCallActionKind kind)
        = 0;
    // The system switched the call audio on or off.
    virtual void didActivateAudioSession() = 0;
    virtual void didDeactivateAudioSession() = 0;
};

class SystemCallProvider {
public:
    // Whether the system took a report or a request (no error). It may be called on any thread.
    using Completion = std::function<void(bool ok)>;

    virtual ~SystemCallProvider() = default;

    virtual void configure(const SystemCallProviderConfiguration& configuration) = 0;
    // Held weakly; called on the main thread.
    virtual void setDelegate(std::weak_ptr<SystemCallProviderDelegate> delegate) = 0;

    // Reports of the provider.
    virtual void reportNewIncomingCall(const QUuid& id, const SystemCallUpdate& update, Completion completion)
        = 0;
    virtual void reportCallUpdated(const QUuid& id, const SystemCallUpdate& update) = 0;
    // The call ended, at no particular date.
    virtual void reportCallEnded(const QUuid& id, SystemCallEndReason reason) = 0;
    virtual void reportOutgoingCallStartedConnecting(const QUuid& id) = 0;
    virtual void reportOutgoingCallConnected(const QUuid& id) = 0;

    // Transactions of the controller, one action each.
    virtual void requestStartCall(const QUuid& id, const SystemCallHandle& handle, Completion completion) = 0;
    virtual void requestAnswerCall(const QUuid& id, Completion completion) = 0;
    virtual void requestEndCall(const QUuid& id, Completion completion) = 0;
    virtual void requestSetMuted(const QUuid& id, bool muted, Completion completion) = 0;
};

} // namespace corvane
