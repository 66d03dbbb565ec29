#pragma once

#include <Halyard/signalling/Message.h>
#include <Halyard/signalling/TxCallInfo.h>
#include <Halyard/signalling/TxCallOptions.h>

namespace halyard {

// "zuzida_rtc.info": sends DTMF digits on a call.
class InfoMessage : public Message {
public:
    InfoMessage(const QString& sessionId, const QString& dtmf, const TxCallInfo& callInfo,
        const TxCallOptions& callOptions);
};

} // namespace halyard
