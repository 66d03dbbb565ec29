/*
 * Builds the gateway-state query, whose params are an empty object.
 */
#include <Halyard/signalling/GatewayMessage.h>

namespace halyard {

GatewayMessage::GatewayMessage()
    : Message(QJsonObject(), Method::GATEWAY_STATE)
{
}

} // namespace halyard
