#pragma once

#include <Halyard/signalling/Message.h>
#include <Halyard/signalling/ModifyAction.h>

namespace halyard {

// "zuzida_rtc.modify": holds, resumes or toggles the hold of a call.
class ModifyMessage : public Message {
public:
    // `callId` is sent lower-cased.
    ModifyMessage(const QString& sessionId, const QString& callId, ModifyAction action);
};

} // namespace halyard
