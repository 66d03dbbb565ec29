#pragma once

#include <Halyard/rtc/RTCIceServer.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace halyard {

// The configured ICE servers in webrtcbin's forms, and the way back from a gathered candidate to the
// server it came from (webrtcbin does not tell).
class GstIceServers {
public:
    GstIceServers() = default;
    explicit GstIceServers(const QList<RTCIceServer>& servers);

    // "stun://host:port" for the first configured STUN URL (webrtcbin takes one), or empty.
    QString stunServer() const { return m_stunServer; }
    // One "turn(s)://user:credential@host:port?transport=..." per TURN URL, user and credential
    // percent-escaped.
    QStringList turnServers() const { return m_turnServers; }

    // The configured URL a local candidate came through: server-reflexive ones from the STUN server
    // (or the first TURN server when no STUN server is configured), relayed ones from the first TURN
    // server; none for host and peer-reflexive candidates.
    std::optional<QString> serverUrlForCandidateType(const QString& candidateType) const;
    std::optional<QString> serverUrlForCandidate(const QString& candidateLine) const;
    // "udp", "tcp" or "tls" for the TURN server that relayed candidates come through.
    std::optional<QString> relayProtocol() const;

private:
    QString m_stunServer;
    QString m_stunUrl;
    QStringList m_turnServers;
    QStringList m_turnUrls;
};

} // namespace halyard
