#pragma once

#include <Halyard/call/CallState.h>
#include <Halyard/call/CallTerminationReason.h>
#include <Halyard/config/TxError.h>

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace halyard {

class Call;

// How the voice client reports to the application. The client holds its delegate weakly and calls it
// synchronously on the main thread.
class TxClientDelegate {
public:
    virtual ~TxClientDelegate() = default;

    // The signalling socket opened, before any login went out.
    virtual void socketConnected() = 0;
    // The connection ended: `disconnect` ran, or the socket closed or failed.
    virtual void socketClosed() = 0;
    // The gateway stayed unregistered, answered with an error, or a reconnection failed.
    virtual void clientFailed(const TxError& error) = 0;
    // The gateway registered the client ("REGED"): calls can be made and received.
    virtual void clientReady() = 0;
    // The outcome of turning push notifications off.
    virtual void pushDisabled(bool success, const QString& message) = 0;
    // The gateway gave this connection its session id.
    virtual void sessionUpdated(const QString& sessionId) = 0;
    // A call, named by its app call id, changed state.
    virtual void callStateChanged(const CallState& state, const QUuid& callId) = 0;
    // The gateway offered a new call (an INVITE outside a push flow).
    virtual void incomingCall(const std::shared_ptr<Call>& call) = 0;
    // A call ended, however it ended (local hang-ups included); it has left the call table.
    virtual void callEndedRemotely(const QUuid& callId, const std::optional<CallTerminationReason>& reason)
        = 0;
    // The INVITE of a call announced by push arrived.
    virtual void pushCall(const std::shared_ptr<Call>& call) = 0;
};

} // namespace halyard
