#pragma once

#include "Message.h"
#include "TxCallInfo.h"
#include "TxCallOptions.h"

namespace halyard {

// "zuzida_rtc.info": sends DTMF digits on a call.
class InfoMessage : public Message {
public:
    InfoMessage(const QString& sessionId, const QString& dtmf, const TxCallInfo& callInfo,
        const TxCallOptions& callOptions);
};

} // namespace halyard
