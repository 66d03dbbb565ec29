/*
 * A GATEWAY_STATE request whose parameters are an empty JSON object.
 */
#include "GatewayMessage.h"

namespace halyard {

GatewayMessage::GatewayMessage()
    : Message(QJsonObject(), Method::GATEWAY_STATE)
{
}

} // namespace halyard
