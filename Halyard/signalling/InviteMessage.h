#pragma once

#include <Halyard/signalling/CustomHeaderData.h>
#include <Halyard/signalling/Message.h>
#include <Halyard/signalling/TxCallInfo.h>
#include <Halyard/signalling/TxCallOptions.h>

namespace halyard {

// "zuzida_rtc.invite": places an outgoing call with the local SDP offer.
class InviteMessage : public Message {
public:
    InviteMessage(const QString& sessionId, const QString& sdp, const TxCallInfo& callInfo,
        const TxCallOptions& callOptions, const CustomHeaders& customHeaders, bool trickle,
        bool missedCallNotifications);
};

} // namespace halyard
