#pragma once

// Stand-ins for the desktop's system call service and VoIP push service, which Linux does not have:
// they record what the bridge asks of them and let a test play the system's part.

#include "Corvane/phone/SystemCallProvider.h"
#include "Corvane/phone/VoipPushRegistry.h"

#include <QStringList>

#include <deque>
#include <optional>

class FakeCallProvider final : public corvane::SystemCallProvider {
public:
    void configure(const corvane::SystemCallProviderConfiguration& given) override { configuration = given; }
    void setDelegate(std::weak_ptr<corvane::SystemCallProviderDelegate> given) override { delegate = given; }

    void reportNewIncomingCall(
        const QUuid& id, const corvane::SystemCallUpdate& update, Completion completion) override
    {
        record("incoming", id, update);
        completions.push_back(std::move(completion));
    }
    void reportCallUpdated(const QUuid& id, const corvane::SystemCallUpdate& update) override
    {
        record("updated", id, update);
    }
    void reportCallEnded(const QUuid& id, corvane::SystemCallEndReason reason) override
    {
        log.append(QStringLiteral("ended %1 %2").arg(idText(id)).arg(int(reason)));
    }
    void reportOutgoingCallStartedConnecting(const QUuid& id) override
    {
        log.append("connecting " + idText(id));
    }
    void reportOutgoingCallConnected(const QUuid& id) override { log.append("connected " + idText(id)); }

    void requestStartCall(
        const QUuid& id, const corvane::SystemCallHandle& handle, Completion completion) override
    {
        log.append(QStringLiteral("start %1 %2").arg(idText(id), handle.value));
        completions.push_back(std::move(completion));
    }
    void requestAnswerCall(const QUuid& id, Completion completion) override
    {
        log.append("answer " + idText(id));
        completions.push_back(std::move(completion));
    }
    void requestEndCall(const QUuid& id, Completion completion) override
    {
        log.append("end " + idText(id));
        completions.push_back(std::move(completion));
    }
    void requestSetMuted(const QUuid& id, bool muted, Completion completion) override
    {
        log.append(QStringLiteral("mute %1 %2").arg(idText(id)).arg(muted));
        completions.push_back(std::move(completion));
    }

    // The system takes (or refuses) the oldest report or request still waiting for its answer.
    void complete(bool ok)
    {
        Completion completion = std::move(completions.front());
        completions.pop_front();
        completion(ok);
    }
    std::shared_ptr<corvane::SystemCallProviderDelegate> system() const { return delegate.lock(); }

    static QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toLower(); }

    std::optional<corvane::SystemCallProviderConfiguration> configuration;
    std::weak_ptr<corvane::SystemCallProviderDelegate> delegate;
    // One line a report or request: "incoming <id>", "updated <id>", "ended <id> <reason>", "start <id>
    // <handle>", ...
    QStringList log;
    // The update of each report, in order.
    QList<corvane::SystemCallUpdate> updates;
    std::deque<Completion> completions;

private:
    void record(const char* what, const QUuid& id, const corvane::SystemCallUpdate& update)
    {
        log.append(QString::fromLatin1(what) + u' ' + idText(id));
        updates.append(update);
    }
};

class FakePushRegistry final : public corvane::VoipPushRegistry {
public:
    void setDelegate(std::weak_ptr<corvane::VoipPushRegistryDelegate> given) override { delegate = given; }
    void setDesiredPushTypes(const QList<corvane::PushType>& types) override { desiredTypes = types; }

    // The system delivers a push; true once the bridge has said it handled it.
    bool deliver(const QJsonObject& payload, corvane::PushType type = corvane::PushType::voip)
    {
        bool handled = false;
        delegate.lock()->didReceiveIncomingPush(payload, type, [&handled]() { handled = true; });
        return handled;
    }

    std::weak_ptr<corvane::VoipPushRegistryDelegate> delegate;
    QList<corvane::PushType> desiredTypes;
};
