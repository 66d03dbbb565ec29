#pragma once

#include <QString>

namespace halyard {

// The events of a debug report; the wire text is the name.
enum class DebugReportEvent {
    addConnection,
    stats,
    statsFrame,
    onicecandidate,
    ontrack,
    onsignalingstatechange,
    oniceconnectionstatechange,
    onicegatheringstatechange,
    onicecandidateerror,
    onconnectionstatechange,
    onnegotiationneeded,
    ondatachannel,
    getUserMedia,
    mute,
    unmute,
    overconstrained,
    ended,
};

// What a debug-report event is about.
enum class DebugReportTag {
    peer,
    stats,
    connection,
    track,
    datachannel,
    getUserMedia,
};

QString rawValue(DebugReportEvent event);
QString rawValue(DebugReportTag tag);

} // namespace halyard
