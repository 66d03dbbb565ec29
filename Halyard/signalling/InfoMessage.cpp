/*
 * Builds a DTMF info request for a call, with dialog parameters taken from the call's info and
 * options.
 */
#include <Halyard/signalling/InfoMessage.h>

#include <Halyard/signalling/DialogParams.h>

namespace halyard {

// The session key here is "sessid", not "sessionId", and no custom headers go into the dialog.
InfoMessage::InfoMessage(const QString& sessionId, const QString& dtmf, const TxCallInfo& callInfo,
    const TxCallOptions& callOptions)
    : Message(
        QJsonObject {
            {QStringLiteral("sessid"), sessionId},
            {QStringLiteral("dtmf"), dtmf},
            {QStringLiteral("dialogParams"), callDialogParams(callInfo, callOptions)},
        },
        Method::INFO)
{
}

} // namespace halyard
