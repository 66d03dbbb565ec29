/*
 * Builds an ICE restart as a modify request with the "updateMedia" action and a fresh SDP offer.
 */
#include <Halyard/signalling/ICERestartMessage.h>

#include <Halyard/signalling/DialogParams.h>

namespace halyard {

// Uses the same method as ModifyMessage; only the action and the added "sdp" key tell the two
// apart.
ICERestartMessage::ICERestartMessage(const QString& sessionId, const QString& callId, const QString& sdp)
    : Message(
        QJsonObject {
            {QStringLiteral("sessionId"), sessionId},
            {QStringLiteral("action"), QStringLiteral("updateMedia")},
            {QStringLiteral("sdp"), sdp},
            {QStringLiteral("dialogParams"), callIdDialogParams(callId.toLower())},
        },
        Method::MODIFY)
{
}

} // namespace halyard
