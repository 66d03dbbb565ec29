/*
 * Builds the attach request that answers a re-offered call. It sends the plain user agent, the SDP
 * and full dialog parameters that include custom headers.
 */
#include <Halyard/signalling/ReAttachMessage.h>

#include <Halyard/signalling/DialogParams.h>
#include <Halyard/signalling/SignalingIdentity.h>

namespace halyard {

// userAgent() is called with its default, so the missed-call variant is never sent here.
ReAttachMessage::ReAttachMessage(const QString& sessionId, const QString& sdp, const TxCallInfo& callInfo,
    const TxCallOptions& callOptions, const CustomHeaders& customHeaders)
    : Message(
        QJsonObject {
            {QStringLiteral("User-Agent"), userAgent()},
            {QStringLiteral("sessionId"), sessionId},
            {QStringLiteral("sdp"), sdp},
            {QStringLiteral("dialogParams"), callDialogParams(callInfo, callOptions, customHeaders)},
        },
        Method::ATTACH)
{
}

} // namespace halyard
