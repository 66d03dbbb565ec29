#pragma once

#include <QString>

#include <optional>

namespace halyard {

// One ICE candidate: its attribute line ("candidate:..."), the m-line it belongs to, and for a local
// candidate the URL of the STUN or TURN server it came from (none for a host candidate).
struct RTCIceCandidate {
    QString sdp;
    int sdpMLineIndex = 0;
    std::optional<QString> sdpMid;
    std::optional<QString> serverUrl;

    friend bool operator==(const RTCIceCandidate&, const RTCIceCandidate&) = default;
};

// The word after the first "typ" in a candidate line ("host", "srflx", "relay", "prflx"), or empty.
QString iceCandidateType(const QString& candidateLine);

} // namespace halyard
