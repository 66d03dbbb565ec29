// The events of the call's peer connection in the debug report, and the addConnection event that
// describes the connection's configuration.
#include <Halyard/diagnostics/WebRTCStatsReporter.h>

#include <Halyard/diagnostics/PeerEventMaps.h>
#include <Halyard/diagnostics/ReportedPeer.h>
#include <Halyard/diagnostics/WebRTCEventHandler.h>
#include <Halyard/rtc/RTCMediaStream.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/rtc/RTCStateNames.h>
#include <Halyard/signalling/SignalingIdentity.h>

namespace halyard {

namespace {

// The SDP text of a description, or an empty string when the connection has none yet, so the
// signalling event always carries both keys.
QString sdpOf(const std::optional<RTCSessionDescription>& description)
{
    return description ? description->sdp : QString();
}

} // namespace

// Puts a closure on each of the six event slots of the peer's handler, replacing whatever was
// there; when the peer is already gone, nothing is installed and no peer events reach the report.
void WebRTCStatsReporter::installPeerEventHandlers()
{
    const std::shared_ptr<ReportedPeer> peer = m_peer.lock();
    if (!peer)
        return;
    // Each closure holds the reporter weakly; the peer keeps them after a dispose, and they then find
    // nothing to send through.
    const std::weak_ptr<WebRTCStatsReporter> weak = weak_from_this();
    // Each closure only locks the reporter and forwards its arguments to the matching report
    // method below, so the shaping of event data stays in those methods.
    WebRTCEventHandler& handler = peer->webRTCEventHandler();
    handler.onAddStream = [weak](std::shared_ptr<RTCMediaStream> stream) {
        if (const std::shared_ptr<WebRTCStatsReporter> self = weak.lock())
            self->reportAddStream(stream);
    };
    handler.onIceCandidate = [weak](const RTCIceCandidate& candidate) {
        if (const std::shared_ptr<WebRTCStatsReporter> self = weak.lock())
            self->reportIceCandidate(candidate);
    };
    handler.onSignalingStateChange = [weak](RTCSignalingState state, RTCPeerConnection& connection) {
        if (const std::shared_ptr<WebRTCStatsReporter> self = weak.lock())
            self->reportSignalingState(state, connection);
    };
    handler.onIceConnectionChange = [weak](RTCIceConnectionState state) {
        if (const std::shared_ptr<WebRTCStatsReporter> self = weak.lock())
            self->reportIceConnectionState(state);
    };
    handler.onIceGatheringChange = [weak](RTCIceGatheringState state) {
        if (const std::shared_ptr<WebRTCStatsReporter> self = weak.lock())
            self->reportIceGatheringState(state);
    };
    handler.onNegotiationNeeded = [weak]() {
        if (const std::shared_ptr<WebRTCStatsReporter> self = weak.lock())
            self->reportNegotiationNeeded();
    };
}

// Builds the data message directly instead of through sendEvent, naming connectionId and peerId in
// it. peerConfiguration is added only while both the peer and its connection are still alive, but
// options.peerId is always present.
void WebRTCStatsReporter::sendAddConnectionEvent()
{
    QVariantMap data;
    const std::shared_ptr<ReportedPeer> peer = m_peer.lock();
    if (const std::shared_ptr<RTCPeerConnection> connection = peer ? peer->connection() : nullptr)
        data.insert(
            QStringLiteral("peerConfiguration"), configurationToDictionary(connection->configuration()));
    data.insert(QStringLiteral("options"), QVariantMap {{QStringLiteral("peerId"), peerIdOrFresh()}});
    sendDebugReportDataMessage(m_reportId,
        QVariantMap {
            {QStringLiteral("event"), rawValue(DebugReportEvent::addConnection)},
            {QStringLiteral("tag"), rawValue(DebugReportTag::peer)},
            {QStringLiteral("connectionId"), connectionIdOrFresh()},
            {QStringLiteral("peerId"), peerIdOrFresh()},
            {QStringLiteral("data"), data},
        });
}

// A null stream still yields an event, with an empty stream id and no track. Only the first audio
// track is described; its title joins kind, track id and stream id, e.g. kind "audio", track "t1"
// and stream "s1" give "audio:t1 stream:s1".
void WebRTCStatsReporter::reportAddStream(const std::shared_ptr<RTCMediaStream>& stream)
{
    const QString streamId = stream ? stream->streamId() : QString();
    QVariantMap data {{QStringLiteral("stream"), QVariantMap {{QStringLiteral("id"), streamId}}}};
    const QList<std::shared_ptr<RTCAudioTrack>> tracks
        = stream ? stream->audioTracks() : QList<std::shared_ptr<RTCAudioTrack>>();
    // Both the list and its first element are checked, since the list may hold a null pointer.
    if (!tracks.isEmpty() && tracks.first()) {
        const RTCAudioTrack& track = *tracks.first();
        data.insert(QStringLiteral("track"), trackToDictionary(track));
        data.insert(QStringLiteral("title"),
            track.kind() + u':' + track.trackId() + QStringLiteral(" stream:") + streamId);
    }
    sendEvent(DebugReportEvent::ontrack, DebugReportTag::track, data);
}

// sdpMid and usernameFragment are added only when present; the fragment is read out of the
// candidate's SDP line, so a line without one leaves the key out.
void WebRTCStatsReporter::reportIceCandidate(const RTCIceCandidate& candidate)
{
    QVariantMap data {
        {QStringLiteral("candidate"), candidate.sdp},
        {QStringLiteral("sdpMLineIndex"), candidate.sdpMLineIndex},
    };
    if (candidate.sdpMid)
        data.insert(QStringLiteral("sdpMid"), *candidate.sdpMid);
    if (const std::optional<QString> fragment = candidateUsernameFragment(candidate.sdp))
        data.insert(QStringLiteral("usernameFragment"), *fragment);
    sendEvent(DebugReportEvent::onicecandidate, DebugReportTag::connection, data);
}

// Sends the new signalling state together with both current descriptions read from the connection
// passed in, with an empty string for either one not yet set.
void WebRTCStatsReporter::reportSignalingState(RTCSignalingState state, RTCPeerConnection& connection)
{
    sendEvent(DebugReportEvent::onsignalingstatechange, DebugReportTag::connection,
        QVariantMap {
            {QStringLiteral("signalingState"), stateName(state)},
            {QStringLiteral("localDescription"), sdpOf(connection.localDescription())},
            {QStringLiteral("remoteDescription"), sdpOf(connection.remoteDescription())},
        });
}

// The state's name goes under the generic "data" key, as in the gathering event below.
void WebRTCStatsReporter::reportIceConnectionState(RTCIceConnectionState state)
{
    sendEvent(DebugReportEvent::oniceconnectionstatechange, DebugReportTag::connection,
        QVariantMap {{QStringLiteral("data"), stateName(state)}});
}

void WebRTCStatsReporter::reportIceGatheringState(RTCIceGatheringState state)
{
    sendEvent(DebugReportEvent::onicegatheringstatechange, DebugReportTag::connection,
        QVariantMap {{QStringLiteral("data"), stateName(state)}});
}

// The event name alone marks it; the data map is empty.
void WebRTCStatsReporter::reportNegotiationNeeded()
{
    sendEvent(DebugReportEvent::onnegotiationneeded, DebugReportTag::connection, QVariantMap());
}

} // namespace halyard
