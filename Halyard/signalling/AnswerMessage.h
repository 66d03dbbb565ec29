#pragma once

#include <Halyard/signalling/CustomHeaderData.h>
#include <Halyard/signalling/Message.h>
#include <Halyard/signalling/TxCallInfo.h>
#include <Halyard/signalling/TxCallOptions.h>

namespace halyard {

// "zuzida_rtc.answer": answers an inbound call with the local SDP.
class AnswerMessage : public Message {
public:
    // `answeredDeviceToken` is sent, unchanged, only for a push answer and when it is not blank.
    AnswerMessage(const QString& sessionId, const QString& sdp, const TxCallInfo& callInfo,
        const TxCallOptions& callOptions, const CustomHeaders& customHeaders, bool trickle,
        bool isPushAnswer = false, const std::optional<QString>& answeredDeviceToken = std::nullopt);
};

} // namespace halyard
