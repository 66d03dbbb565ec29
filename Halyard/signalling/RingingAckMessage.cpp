/*
 * Builds the ringing acknowledgement, which carries the call id directly in params.
 */
#include <Halyard/signalling/RingingAckMessage.h>

namespace halyard {

// There is no dialogParams object and no lower-casing.
RingingAckMessage::RingingAckMessage(const QString& callId, const QString& sessionId)
    : Message(QJsonObject {{QStringLiteral("callID"), callId}, {QStringLiteral("sessid"), sessionId}},
        Method::RINGING_ACK)
{
}

} // namespace halyard
