/*
 * Builds the BYE request that ends a call: the session id, the cause as both number and name, and
 * dialog parameters naming the call by its id's text.
 */
#include "ByeMessage.h"

#include "DialogParams.h"
#include "SignalingIdentity.h"

namespace halyard {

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
