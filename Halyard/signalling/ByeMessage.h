#pragma once

#include <Halyard/signalling/CauseCode.h>
#include <Halyard/signalling/Message.h>

#include <QUuid>

namespace halyard {

// "zuzida_rtc.bye": ends a call, with the cause as code ("causeCode") and name ("cause").
class ByeMessage : public Message {
public:
    ByeMessage(const QString& sessionId, CauseCode cause, const QUuid& callId);
};

} // namespace halyard
