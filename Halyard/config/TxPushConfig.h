#pragma once

#include <QString>

#include <optional>

namespace halyard {

// The push provider name the library sends with every push configuration it builds.
inline constexpr const char* kPushNotificationProvider = "ios";

// The device's push token and provider, sent with the login and used by the push flows.
struct TxPushConfig {
    std::optional<QString> pushDeviceToken = std::nullopt;
    QString pushNotificationProvider = QString::fromLatin1(kPushNotificationProvider);

    friend bool operator==(const TxPushConfig&, const TxPushConfig&) = default;
};

} // namespace halyard
