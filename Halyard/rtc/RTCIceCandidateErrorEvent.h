#pragma once

#include <QString>

namespace halyard {

// A failure to gather a candidate from one STUN or TURN server.
struct RTCIceCandidateErrorEvent {
    int errorCode = 0;
    QString errorText;
    QString url;
    QString address;
    int port = 0;
};

} // namespace halyard
