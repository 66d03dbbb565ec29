#pragma once

#include <Halyard/signalling/Message.h>

namespace halyard {

// "zuzida_rtc.endOfCandidates": the call's ICE gathering is complete.
class EndOfCandidatesMessage : public Message {
public:
    explicit EndOfCandidatesMessage(const QString& callId);
};

} // namespace halyard
