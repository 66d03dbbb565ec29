#pragma once

#include <Halyard/config/DeploymentSettings.h>
#include <Halyard/config/IceServer.h>

#include <QList>
#include <QUrl>

namespace halyard {

// The built-in voice-service servers: the production and development signalling servers and their
// ICE server lists, taken from the deployment settings.
struct InternalConfig {
    QUrl prodSignalingServer;
    QUrl developmentSignalingServer;
    // Five entries each: the environment's STUN host, the public STUN server, then its TURN host over
    // UDP, TCP and TLS (the TURN entries with the deployment's user name and credential).
    QList<IceServer> prodWebRTCIceServers;
    QList<IceServer> devWebRTCIceServers;

    // Built once, on first use, from DeploymentSettings::load().
    static const InternalConfig& defaultInstance();
    static InternalConfig fromSettings(const DeploymentSettings& settings);
};

} // namespace halyard
