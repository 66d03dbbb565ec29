/*
 * Builds the hold, unhold or toggle-hold request for a call.
 */
#include <Halyard/signalling/ModifyMessage.h>

#include <Halyard/signalling/DialogParams.h>

namespace halyard {

// The action goes out through rawValue, so, for example, ModifyAction::toggleHold is sent as
// "toggleHold".
ModifyMessage::ModifyMessage(const QString& sessionId, const QString& callId, ModifyAction action)
    : Message(
        QJsonObject {
            {QStringLiteral("sessionId"), sessionId},
            {QStringLiteral("action"), rawValue(action)},
            {QStringLiteral("dialogParams"), callIdDialogParams(callId.toLower())},
        },
        Method::MODIFY)
{
}

} // namespace halyard
