#pragma once

#include <Halyard/config/PushEnvironment.h>
#include <Halyard/config/TxPushConfig.h>
#include <Halyard/signalling/Message.h>

#include <variant>

namespace halyard {

// "login": logs in with a token ("login_token") or with a SIP user name and password ("login",
// "passwd"); always asks the gateway to attach calls that are still up.
class LoginMessage : public Message {
public:
    struct TokenLogin {
        QString token;
    };
    struct CredentialLogin {
        QString sipUser;
        QString password;
    };
    struct Parameters {
        std::variant<TokenLogin, CredentialLogin> credentials = TokenLogin {};
        QString sessionId = {};
        bool fromPush = false;
        // Adds "decline_push" to "loginParams" (a JSON true for a token login, "true" for credentials).
        bool declinePush = false;
        // Selects the "User-Agent" for missed-call notifications.
        bool enableMissedCallNotifications = false;
        std::optional<TxPushConfig> pushNotificationConfig = std::nullopt;
        // Adds "push_when_active" and "pn_late_fanout".
        bool pushWhenActive = false;
        // None is sent as "production".
        std::optional<PushEnvironment> pushEnvironment = std::nullopt;
    };

    explicit LoginMessage(const Parameters& parameters);
};

} // namespace halyard
