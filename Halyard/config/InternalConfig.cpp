/*
 * Builds the built-in InternalConfig from DeploymentSettings: each environment keeps its
 * signalling URL and gets an ICE list from its own STUN and TURN hosts, plus the shared public
 * STUN host and TURN credential.
 */
#include <Halyard/config/InternalConfig.h>

namespace halyard {

namespace {
IceServer stunServer(const QString& host, int port)
{
    return IceServer {{QStringLiteral("stun:%1:%2").arg(host).arg(port)}, std::nullopt, std::nullopt};
}

IceServer turnServer(const QString& url, const DeploymentSettings& settings)
{
    // Both optionals are always engaged here, so the TURN entries carry a user name and credential
    // even when those strings are empty.
    return IceServer {{url}, settings.turnUsername, settings.turnCredential};
}

QList<IceServer> iceServers(
    const QString& stunHost, const QString& turnHost, const DeploymentSettings& settings)
{
    return {
        stunServer(stunHost, 3478),
        stunServer(settings.publicStunHost, 19302),
        turnServer(QStringLiteral("turn:%1:3478?transport=udp").arg(turnHost), settings),
        turnServer(QStringLiteral("turn:%1:3478?transport=tcp").arg(turnHost), settings),
        turnServer(QStringLiteral("turns:%1:443").arg(turnHost), settings),
    };
}
} // namespace

const InternalConfig& InternalConfig::defaultInstance()
{
    // Initialised once, on the first call, so the settings files are read only once per process.
    static const InternalConfig instance = fromSettings(DeploymentSettings::load());
    return instance;
}

InternalConfig InternalConfig::fromSettings(const DeploymentSettings& settings)
{
    return InternalConfig {
        settings.productionSignalingServer,
        settings.developmentSignalingServer,
        iceServers(settings.productionStunHost, settings.productionTurnHost, settings),
        iceServers(settings.developmentStunHost, settings.developmentTurnHost, settings),
    };
}

} // namespace halyard
