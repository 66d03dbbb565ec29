/*
 * Declares the push-disabling request, whose constructor is private, so the two static factories
 * are the only way to build one. Each factory takes the device token, the provider and an optional
 * push environment.
 */
#pragma once

#include <Halyard/config/PushEnvironment.h>
#include <Halyard/signalling/Message.h>

namespace halyard {

// "zuzida_rtc.disable_push_notification": stops pushes to this device, keyed by user name or login token.
class DisablePushMessage : public Message {
public:
    // The push environment may be left out and defaults to none; the token and provider may each
    // be none.
    static DisablePushMessage forUser(const QString& user, const std::optional<QString>& pushDeviceToken,
        const std::optional<QString>& pushNotificationProvider,
        std::optional<PushEnvironment> pushEnvironment = std::nullopt);
    static DisablePushMessage forLoginToken(const QString& loginToken,
        const std::optional<QString>& pushDeviceToken, const std::optional<QString>& pushNotificationProvider,
        std::optional<PushEnvironment> pushEnvironment = std::nullopt);

private:
    // The identifying key and its value arrive as a pair, so the user-name and login-token
    // factories can share this one constructor.
    DisablePushMessage(const QString& key, const QString& value,
        const std::optional<QString>& pushDeviceToken, const std::optional<QString>& pushNotificationProvider,
        std::optional<PushEnvironment> pushEnvironment);
};

} // namespace halyard
