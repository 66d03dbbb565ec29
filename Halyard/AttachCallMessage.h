#pragma once

#include "Message.h"
#include "PushEnvironment.h"

namespace halyard {

// "zuzida_rtc.attachCalls": asks for the pushed call after a push-started registration.
class AttachCallMessage : public Message {
public:
    AttachCallMessage(
        const std::optional<QString>& pushNotificationProvider, PushEnvironment pushEnvironment);
};

} // namespace halyard
