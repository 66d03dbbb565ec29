#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace halyard {

// One ICE server as the voice configuration lists it and the WebRTC engine consumes it:
// its URLs ("stun:host:port", "turn:host:port?transport=udp"), and for TURN a user name and credential.
struct IceServer {
    QStringList urls;
    std::optional<QString> username;
    std::optional<QString> credential;

    friend bool operator==(const IceServer&, const IceServer&) = default;
};

// An ICE server list for the log, with its URLs and user names; credentials show as the mask.
QString describeIceServers(const QList<IceServer>& servers);

} // namespace halyard
