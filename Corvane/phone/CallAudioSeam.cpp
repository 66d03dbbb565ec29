#include "Corvane/phone/CallAudioSeam.h"

#include <Halyard/call/Call.h>
#include <Halyard/call/Peer.h>
#include <Halyard/client/TxClient.h>
#include <Halyard/signalling/InfoMessage.h>
#include <Halyard/signalling/Socket.h>

namespace corvane::seam {

bool isAudioDeviceEnabled(const halyard::TxClient&)
{
    return false;
}

void enableAudioSession(halyard::TxClient&) { }

void disableAudioSession(halyard::TxClient&) { }

void setMuted(halyard::Call& call, bool muted)
{
    if (const std::shared_ptr<halyard::Peer> peer = call.peer())
        peer->muteUnmuteAudio(muted);
}

void sendDtmf(halyard::Call& call, const QString& digits)
{
    const std::shared_ptr<halyard::Socket> socket = call.socket();
    if (!socket || !call.sessionId())
        return;
    const halyard::InfoMessage message(*call.sessionId(), digits, call.signalingCallInfo(),
        call.callOptions().value_or(halyard::TxCallOptions()));
    socket->sendMessage(message.encode());
}

} // namespace corvane::seam
