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

// The error as log lines print it: Error Domain=<domain> Code=<code> "<text>".
inline QString errorText(const RTCError& error)
{
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"")
        .arg(error.domain)
        .arg(error.code)
        .arg(error.localizedDescription);
}

} // namespace halyard
