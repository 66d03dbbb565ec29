#pragma once

#include <Halyard/config/IceServer.h>
#include <Halyard/rtc/RTCTypes.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace halyard {

// An ICE server as the engine's configuration holds it: the configuration's IceServer plus the TLS
// settings that diagnostics report.
struct RTCIceServer {
    QStringList urlStrings;
    std::optional<QString> username;
    std::optional<QString> credential;
    RTCTlsCertPolicy tlsCertPolicy = RTCTlsCertPolicy::Secure;
    std::optional<QString> hostname;
    QStringList tlsAlpnProtocols;
    QStringList tlsEllipticCurves;

    RTCIceServer() = default;
    explicit RTCIceServer(const IceServer& server)
        : urlStrings(server.urls)
        , username(server.username)
        , credential(server.credential)
    {
    }

    IceServer toIceServer() const { return IceServer {urlStrings, username, credential}; }

    friend bool operator==(const RTCIceServer&, const RTCIceServer&) = default;
};

// The engine's form of a configuration's ICE server list, in order.
inline QList<RTCIceServer> rtcIceServers(const QList<IceServer>& servers)
{
    QList<RTCIceServer> converted;
    for (const IceServer& server : servers)
        converted.append(RTCIceServer(server));
    return converted;
}

} // namespace halyard
