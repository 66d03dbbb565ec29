#pragma once

#include <QString>
#include <QUuid>

// The client identity the gateway knows this library by, and the id forms of the wire. These values
// are part of the protocol as the gateway speaks it and are sent verbatim.
namespace halyard {

inline constexpr const char* kMobileSdkName = "webrtc-ios";
inline constexpr const char* kMobileSdkVersion = "4.2.3";

// The "User-Agent" text of logins, answers and invites.
inline QString userAgent(bool missedCallNotifications = false)
{
    return missedCallNotifications ? QStringLiteral("iOS-mpn-4.2.3") : QStringLiteral("iOS-4.2.3");
}

// A call or request id as the wire carries it: lower-case UUID text, 36 characters with hyphens.
inline QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

// A fresh random id in wire form.
inline QString newUuidText()
{
    return uuidText(QUuid::createUuid());
}

} // namespace halyard
