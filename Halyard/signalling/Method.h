#pragma once

#include <QString>

#include <optional>

namespace halyard {

// The signalling protocol's methods, named by their wire names (see wireName).
enum class Method {
    PING,
    LOGIN,
    ANONYMOUS_LOGIN,
    ANSWER,
    INVITE,
    RINGING,
    RINGING_ACK,
    CLIENT_READY,
    BYE,
    MODIFY,
    MEDIA,
    INFO,
    GATEWAY_STATE,
    ATTACH,
    DISPLAY,
    EVENT,
    PUNT,
    BROADCAST,
    UNSUBSCRIBE,
    ECHO,
    ATTACH_CALL,
    DISABLE_PUSH,
    AI_CONVERSATION,
    CANDIDATE,
    END_OF_CANDIDATES,
};

// "zuzida_rtc.ping", "login", ...
QString wireName(Method method);
// The method whose wire name is exactly `name` (case-sensitive), or none.
std::optional<Method> methodFromWireName(const QString& name);
// Whether requests of `method` carry the client identification ("mobile_sdk_name", "mobile_sdk_version").
bool carriesClientIdentification(Method method);

} // namespace halyard
