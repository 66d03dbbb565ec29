#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The maps by which a debug report describes a peer connection: its configuration, its ICE servers
// and its media tracks. No user name or credential ever enters them: a server only says whether it
// has one.
namespace halyard {

class RTCMediaStreamTrack;
struct RTCConfiguration;
struct RTCIceServer;

// Policies by name ("maxCompat", "all", "require", "gatherContinually", "unifiedPlan"), the candidate
// pool size, the RTCP report intervals and the ICE servers in their order.
QVariantMap configurationToDictionary(const RTCConfiguration& configuration);
// "urlStrings", "hasUsername", "hasCredential", "tlsCertPolicy", "hostname" (null when none),
// "tlsAlpnProtocols" and "tlsEllipticCurves" (null when empty).
QVariantMap iceServerToDictionary(const RTCIceServer& server);
// "enabled", "id", "kind", "readyState" (the engine's value).
QVariantMap trackToDictionary(const RTCMediaStreamTrack& track);

// The ICE user name fragment a candidate line carries ("... ufrag <word>"), or none.
std::optional<QString> candidateUsernameFragment(const QString& candidateSdp);

} // namespace halyard
