#pragma once

#include <Halyard/signalling/Message.h>

namespace halyard {

// "zuzida_rtc.ringing_ack": acknowledges that a pushed call rings here.
class RingingAckMessage : public Message {
public:
    // `callId` is sent unchanged, at the top of the parameters.
    RingingAckMessage(const QString& callId, const QString& sessionId);
};

} // namespace halyard
