#pragma once

#include "Corvane/phone/SystemCallProvider.h"
#include "Corvane/phone/VoipPushRegistry.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Phone;

// The bridge between the phone engine and the desktop's system call service and VoIP pushes: each push
// becomes Phone::pushed and the matching report of a new incoming call; the provider's actions become
// phone operations; the phone gets transaction requests, the builders of handles and call updates, and
// the push token.
//
// Linux has neither service: the app's phone is made without a bridge and nothing makes one, so none of
// this runs in the app as delivered. A phone made with a bridge (in tests, over fakes) becomes the
// bridge's phone. Main thread only; completions that come from elsewhere hop to the main thread first.
class SystemCalls final : public SystemCallProviderDelegate,
                          public VoipPushRegistryDelegate,
                          public std::enable_shared_from_this<SystemCalls> {
public:
    // A bridge over `provider` and `registry`: configures the provider, becomes the delegate of both and
    // asks for VoIP pushes only.
    static std::shared_ptr<SystemCalls> create(
        std::unique_ptr<SystemCallProvider> provider, std::unique_ptr<VoipPushRegistry> registry);
    SystemCalls(const SystemCalls&) = delete;
    SystemCalls& operator=(const SystemCalls&) = delete;

    Phone* phone() const { return m_phone.data(); }
    void setPhone(Phone* phone) { m_phone = phone; }
    // The provider, for the phone's own reports.
    SystemCallProvider& provider() const { return *m_provider; }

    // Transactions. Each completion runs on the main thread with whether the system accepted.
    void startCall(const QUuid& id, const QString& number, std::function<void(bool)> completion);
    void answer(const QUuid& id, std::function<void(bool)> completion);
    void end(const QUuid& id, std::function<void(bool)> completion);
    void setMuted(const QUuid& id, bool muted);

    // The provider's configuration: no video, one call in one group, phone-number and generic handles,
    // calls kept out of the system's recents.
    static SystemCallProviderConfiguration providerConfiguration();
    // A phone-number handle for a number of 7 or more digits (other characters count for nothing and
    // stay in the value), else a generic one.
    static SystemCallHandle handle(const QString& number);
    // An update without video, holding or grouping, with DTMF; the number's handle unless it is empty;
    // the name as caller name, or "Incoming call" when name and number are both empty.
    static SystemCallUpdate callUpdate(const QString& name, const QString& number);
    // The server's incoming-call id under "corvane" → "call" of a push, when it is a valid one.
    static std::optional<QString> pushedCallId(const QJsonObject& payload);
    // A push token as text: two lower-case hexadecimal digits a byte.
    static QString hexString(const QByteArray& token);
    // Whether pushes come from the push service's development environment: what the app's provisioning
    // file says, read once a process; false without one.
    static bool developmentPush();
    // Whether the provisioning file `contents` asks for the development environment.
    static bool isDevelopmentProvisioning(const QByteArray& contents);
    // `completion` as a completion that may be called anywhere and runs on the main thread.
    static SystemCallProvider::Completion completeOnMain(std::function<void(bool)> completion);

    // VoipPushRegistryDelegate.
    void didUpdatePushCredentials(const QByteArray& token, PushType type) override;
    void didInvalidatePushToken(PushType type) override;
    void didReceiveIncomingPush(
        const QJsonObject& payload, PushType type, std::function<void()> completion) override;

    // SystemCallProviderDelegate.
    void providerDidReset() override;
    void performStartCall(const std::shared_ptr<halyard::SystemCallAction>& action) override;
    void performAnswerCall(const std::shared_ptr<halyard::SystemCallAction>& action) override;
    void performEndCall(const std::shared_ptr<halyard::SystemCallAction>& action) override;
    void performSetMuted(const std::shared_ptr<halyard::SystemCallAction>& action, bool isMuted) override;
    void performPlayDTMF(
        const std::shared_ptr<halyard::SystemCallAction>& action, const QString& digits) override;
    void timedOutPerformingAction(
        const std::shared_ptr<halyard::SystemCallAction>& action, SystemCallActionKind kind) override;
    void didActivateAudioSession() override;
    void didDeactivateAudioSession() override;

private:
    SystemCalls(std::unique_ptr<SystemCallProvider> provider, std::unique_ptr<VoipPushRegistry> registry);
    // Runs `work` on a later turn of the main thread, while this bridge still exists.
    void later(std::function<void(SystemCalls&)> work);

    QPointer<Phone> m_phone;
    const std::unique_ptr<SystemCallProvider> m_provider;
    const std::unique_ptr<VoipPushRegistry> m_registry;
};

} // namespace corvane
