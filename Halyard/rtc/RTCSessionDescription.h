/*
 * A session description: its SDP type, Offer unless set, and its SDP text, compared member by
 * member.
 */
#pragma once

#include <Halyard/rtc/RTCTypes.h>

#include <QString>

namespace halyard {

struct RTCSessionDescription {
    RTCSdpType type = RTCSdpType::Offer;
    QString sdp;

    friend bool operator==(const RTCSessionDescription&, const RTCSessionDescription&) = default;
};

} // namespace halyard
