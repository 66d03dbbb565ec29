#pragma once

#include <Halyard/config/IceServer.h>
#include <Halyard/config/InternalConfig.h>
#include <Halyard/config/Region.h>
#include <Halyard/config/WebRTCEnvironment.h>

#include <QJsonObject>
#include <QList>
#include <QUrl>

#include <optional>

namespace halyard {

// Where the signalling socket connects and which ICE servers the calls use.
class TxServerConfiguration {
public:
    // Without `signalingServer`, the environment's default server is used, in `region` (a prefix
    // of the host, never in front of an IP address) and with the push metadata's "voice_sdk_id" as
    // query; the default server's scheme and port are kept. A given server is used as given unless the
    // push metadata carries a voice SDK id, which then goes into its query the same way. Without
    // `webRTCIceServers`, the environment's default list is used (an empty list stays empty).
    explicit TxServerConfiguration(std::optional<QUrl> signalingServer = std::nullopt,
        std::optional<QList<IceServer>> webRTCIceServers = std::nullopt,
        WebRTCEnvironment environment = WebRTCEnvironment::production,
        std::optional<QJsonObject> pushMetaData = std::nullopt, Region region = Region::auto_);
    // The same, with `defaults` in place of the deployment's built-in servers.
    TxServerConfiguration(const InternalConfig& defaults, std::optional<QUrl> signalingServer,
        std::optional<QList<IceServer>> webRTCIceServers, WebRTCEnvironment environment,
        std::optional<QJsonObject> pushMetaData, Region region);

    // "eu." for `eu`; the empty text for `auto_`.
    static QString regionPrefix(Region region);
    // "?voice_sdk_id=" + the id with everything but Unicode letters, marks and digits percent-encoded.
    static QString voiceSdkIdQuery(const QString& id);

    // A given server keeps `production` here whatever environment was asked for.
    WebRTCEnvironment environment = WebRTCEnvironment::production;
    Region region = Region::auto_;
    QUrl signalingServer;
    std::optional<QJsonObject> pushMetaData;
    QList<IceServer> webRTCIceServers;
};

} // namespace halyard
