#pragma once

#include <Halyard/signalling/Message.h>

namespace halyard {

// "zuzida_rtc.gatewayState": asks the gateway for the registration state; empty parameters.
class GatewayMessage : public Message {
public:
    GatewayMessage();
};

} // namespace halyard
