#pragma once

#include <Halyard/signalling/Message.h>

namespace halyard {

// "zuzida_rtc.candidate": one trickled ICE candidate of a call.
class CandidateMessage : public Message {
public:
    // `callId` is the call id text as the peer holds it; `sdpMid` is empty when the candidate has none.
    CandidateMessage(
        const QString& candidate, const QString& sdpMid, qint32 sdpMLineIndex, const QString& callId);
};

} // namespace halyard
