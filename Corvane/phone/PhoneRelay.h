#pragma once

#include "Corvane/phone/Phone.h"

#include <Halyard/client/TxClientDelegate.h>

#include <QPointer>

#include <functional>

namespace corvane {

// Receives the voice client's reports for a phone and hands six of them to it, each on a later turn of
// the main thread's event loop, without keeping the phone alive: a report whose phone is gone by then
// is dropped. Socket opened, push disabled, session updated and pushed calls are not passed on.
class Phone::Relay final : public halyard::TxClientDelegate {
public:
    explicit Relay(Phone* phone);

    void socketConnected() override { }
    void socketClosed() override;
    void clientFailed(const halyard::TxError& error) override;
    void clientReady() override;
    void pushDisabled(bool, const QString&) override { }
    void sessionUpdated(const QString&) override { }
    void callStateChanged(const halyard::CallState& state, const QUuid& callId) override;
    void incomingCall(const std::shared_ptr<halyard::Call>& call) override;
    void callEndedRemotely(
        const QUuid& callId, const std::optional<halyard::CallTerminationReason>& reason) override;
    void pushCall(const std::shared_ptr<halyard::Call>&) override { }

private:
    void post(std::function<void(Phone&)> handler);

    QPointer<Phone> m_phone;
};

} // namespace corvane
