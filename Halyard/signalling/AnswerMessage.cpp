/*
 * Builds the params of a call answer: the User-Agent, the session id, the local SDP, and dialog
 * params merged from the call info, options and custom headers. The trickle flag and the answering
 * device token are added only when they apply.
 */
#include <Halyard/signalling/AnswerMessage.h>

#include <Halyard/signalling/DialogParams.h>
#include <Halyard/signalling/SignalingIdentity.h>

namespace halyard {

namespace {
QJsonObject answerParams(const QString& sessionId, const QString& sdp, const TxCallInfo& callInfo,
    const TxCallOptions& callOptions, const CustomHeaders& customHeaders, bool trickle, bool isPushAnswer,
    const std::optional<QString>& answeredDeviceToken)
{
    QJsonObject params {
        {QStringLiteral("User-Agent"), userAgent()},
        {QStringLiteral("sessionId"), sessionId},
        {QStringLiteral("sdp"), sdp},
        {QStringLiteral("dialogParams"), callDialogParams(callInfo, callOptions, customHeaders)},
    };
    // The trickle key is sent only when true; false leaves it out entirely.
    if (trickle)
        params.insert(QStringLiteral("trickle"), true);
    // Example: a push answer with token "  " trims to empty, so no token is sent; a token of "
    // abc" is sent as given, untrimmed.
    if (isPushAnswer && answeredDeviceToken && !answeredDeviceToken->trimmed().isEmpty())
        params.insert(QStringLiteral("answered_device_token"), *answeredDeviceToken);
    return params;
}
} // namespace

AnswerMessage::AnswerMessage(const QString& sessionId, const QString& sdp, const TxCallInfo& callInfo,
    const TxCallOptions& callOptions, const CustomHeaders& customHeaders, bool trickle, bool isPushAnswer,
    const std::optional<QString>& answeredDeviceToken)
    : Message(answerParams(sessionId, sdp, callInfo, callOptions, customHeaders, trickle, isPushAnswer,
                  answeredDeviceToken),
        Method::ANSWER)
{
}

} // namespace halyard
