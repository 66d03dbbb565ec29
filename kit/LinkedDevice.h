#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kit {

// This device's link to its PBX server: the only state of the server client that outlives the process.
struct LinkedDevice {
    // The server's base URL as text (scheme, host as it was given, port), as normalised at enrolment.
    QString server;
    // This device's id on the server.
    QString deviceID;
    // The refresh token in force; it rotates with every token refresh.
    QString refreshToken;

    // The local form kept by the token stores: {"server", "deviceID", "refreshToken"}, names as written.
    QJsonObject toJson() const;
    // Throws CorvaneError::badReply when a member is missing, not a string, or `server` is not a URL.
    static LinkedDevice fromJson(const QJsonObject& object);

    QByteArray encode() const;
    // None for anything that is not a link in the local form; members beyond the three are ignored.
    static std::optional<LinkedDevice> decode(const QByteArray& bytes);

    friend bool operator==(const LinkedDevice& a, const LinkedDevice& b);
};

} // namespace kit
