#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace halyard {

class RTCPeerConnection;
struct WebRTCEventHandler;

// What the statistics reporter reads of a call's peer: its connection (statistics, configuration,
// descriptions), its call leg id, and the event closures it installs. The call's Peer is one.
class ReportedPeer {
public:
    virtual ~ReportedPeer() = default;

    // None once the peer has no connection.
    virtual std::shared_ptr<RTCPeerConnection> connection() const = 0;
    // The "connectionId" of debug-report events.
    virtual std::optional<QString> callLegID() const = 0;
    virtual WebRTCEventHandler& webRTCEventHandler() = 0;
};

} // namespace halyard
