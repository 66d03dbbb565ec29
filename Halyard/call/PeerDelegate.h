#pragma once

#include <Halyard/rtc/RTCSessionDescription.h>

#include <optional>

namespace halyard {

// The owner of a Peer (its call), told when the local description is ready to be signalled.
class PeerDelegate {
public:
    virtual ~PeerDelegate() = default;

    // Once per negotiation: the local description to send in the INVITE, ANSWER or ATTACH; none when
    // the connection has none.
    virtual void onNegotiationEnded(const std::optional<RTCSessionDescription>& sdp) = 0;
};

} // namespace halyard
