/*
 * A session description: its SDP text and its type, Offer by default, compared member by member.
 */
#pragma once

#include "Halyard/RTCTypes.h"

#include <QString>

namespace halyard {

struct RTCSessionDescription {
    RTCSdpType type = RTCSdpType::Offer;
    QString sdp;

    friend bool operator==(const RTCSessionDescription&, const RTCSessionDescription&) = default;
};

} // namespace halyard
