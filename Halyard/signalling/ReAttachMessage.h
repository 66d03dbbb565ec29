#pragma once

#include <Halyard/signalling/CustomHeaderData.h>
#include <Halyard/signalling/Message.h>
#include <Halyard/signalling/TxCallInfo.h>
#include <Halyard/signalling/TxCallOptions.h>

namespace halyard {

// "zuzida_rtc.attach": answers the gateway's re-offer of a call after a reconnect.
class ReAttachMessage : public Message {
public:
    ReAttachMessage(const QString& sessionId, const QString& sdp, const TxCallInfo& callInfo,
        const TxCallOptions& callOptions, const CustomHeaders& customHeaders);
};

} // namespace halyard
