#pragma once

#include <Halyard/signalling/Message.h>

namespace halyard {

// "zuzida_rtc.modify" with action "updateMedia": offers a new SDP to restart ICE.
class ICERestartMessage : public Message {
public:
    // `callId` is sent lower-cased.
    ICERestartMessage(const QString& sessionId, const QString& callId, const QString& sdp);
};

} // namespace halyard
