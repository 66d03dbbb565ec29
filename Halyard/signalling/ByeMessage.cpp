/*
 * Builds the BYE params: the session id, the cause as both its integer code and its name, and a
 * dialog naming only the call, by its id text.
 */
#include <Halyard/signalling/ByeMessage.h>

#include <Halyard/signalling/DialogParams.h>
#include <Halyard/signalling/SignalingIdentity.h>

namespace halyard {

// Example: USER_BUSY is sent as causeCode 17 and cause "USER_BUSY".
ByeMessage::ByeMessage(const QString& sessionId, CauseCode cause, const QUuid& callId)
    : Message(
        QJsonObject {
            {QStringLiteral("sessId"), sessionId},
            {QStringLiteral("causeCode"), static_cast<int>(cause)},
            {QStringLiteral("cause"), name(cause)},
            {QStringLiteral("dialogParams"), callIdDialogParams(uuidText(callId))},
        },
        Method::BYE)
{
}

} // namespace halyard
