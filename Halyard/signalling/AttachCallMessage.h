#pragma once

#include <Halyard/config/PushEnvironment.h>
#include <Halyard/signalling/Message.h>

namespace halyard {

// "zuzida_rtc.attachCalls": asks for the pushed call after a push-started registration.
class AttachCallMessage : public Message {
public:
    AttachCallMessage(
        const std::optional<QString>& pushNotificationProvider, PushEnvironment pushEnvironment);
};

} // namespace halyard
