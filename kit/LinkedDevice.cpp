/*
 * Converts the device link to and from the compact JSON that the token stores keep. Its keys are
 * written exactly as named here, not snake-cased as server records are.
 */
#include "kit/LinkedDevice.h"

#include "kit/Json.h"

#include <QJsonDocument>
#include <QUrl>

#include <tuple>

namespace kit {

namespace {
const QString serverKey = QStringLiteral("server");
const QString deviceIDKey = QStringLiteral("deviceID");
const QString refreshTokenKey = QStringLiteral("refreshToken");
} // namespace

QJsonObject LinkedDevice::toJson() const
{
    return QJsonObject {{serverKey, server}, {deviceIDKey, deviceID}, {refreshTokenKey, refreshToken}};
}

LinkedDevice LinkedDevice::fromJson(const QJsonObject& object)
{
    // Each member goes through json::read<QString>, so a missing key or a value that is not a
    // string throws badReply.
    LinkedDevice link {json::read<QString>(object.value(serverKey)),
        json::read<QString>(object.value(deviceIDKey)), json::read<QString>(object.value(refreshTokenKey))};
    // StrictMode refuses malformed URLs. A relative URL, or one such as "mailto:x" with a scheme
    // but no host, is refused too.
    const QUrl url(link.server, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw CorvaneError::badReply();
    return link;
}

QByteArray LinkedDevice::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<LinkedDevice> LinkedDevice::decode(const QByteArray& bytes)
{
    // Only CorvaneError, which parseObject and fromJson throw on bad input, becomes none. Any
    // other exception still propagates.
    try {
        return fromJson(json::parseObject(bytes));
    } catch (const CorvaneError&) {
        return std::nullopt;
    }
}

bool operator==(const LinkedDevice& a, const LinkedDevice& b)
{
    // Goes through json::same, so text that differs only in Unicode normalisation still counts as
    // equal.
    return json::sameFields(
        std::tie(a.server, a.deviceID, a.refreshToken), std::tie(b.server, b.deviceID, b.refreshToken));
}

} // namespace kit
