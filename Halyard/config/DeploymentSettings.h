#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace halyard {

// Where the voice service of this deployment lives: the signalling servers, the STUN and TURN
// hosts and the TURN credential. Read from "Corvane/deployment.conf" in the XDG configuration
// directories (system-wide, then per user, the user's values winning); built-in placeholders
// where no file or key gives a value.
//
//   [signaling]  production=wss://host   development=wss://host
//   [stun]       production=host  development=host  public=host
//   [turn]       production=host  development=host  username=name  credential=secret
//   [network]    probe=https://host/
//
// A signalling server must be a wss:// URL (host and optional port, nothing else), or ws:// for a
// loopback host; hosts are bare host names or addresses; the reachability probe is an https:// URL, or
// http:// for a loopback host, without user name or password. A value that is not valid is logged
// (without the value) and the default kept. A file that others could have changed (it or its folder is
// writable by others) is not read at all: its path is logged and printed to standard error.
struct DeploymentSettings {
    QUrl productionSignalingServer;
    QUrl developmentSignalingServer;
    QString productionStunHost;
    QString developmentStunHost;
    // A public STUN server of another operator, port 19302.
    QString publicStunHost;
    QString productionTurnHost;
    QString developmentTurnHost;
    QString turnUsername;
    // Empty unless the deployment sets one.
    QString turnCredential;
    // Fetched to tell whether a network that is neither Wi-Fi nor cellular reaches anywhere: only a
    // 200 answer counts.
    QUrl reachabilityProbe;

    static DeploymentSettings defaults();
    // The settings files found in the XDG configuration directories, applied over the defaults.
    static DeploymentSettings load();
    // `files` applied in order over the defaults: a later file overrides an earlier one.
    static DeploymentSettings loadFrom(const QStringList& files);

    friend bool operator==(const DeploymentSettings&, const DeploymentSettings&) = default;
};

// Whether `host` is "localhost" or a loopback address.
bool isLoopbackHost(const QString& host);

} // namespace halyard
