#pragma once

#include <QString>

namespace halyard {

// An error reported by the WebRTC engine or by the layers above it: a domain, a code and a text for people.
struct RTCError {
    QString domain;
    int code = 0;
    QString localizedDescription;

    friend bool operator==(const RTCError&, const RTCError&) = default;
};

} // namespace halyard
