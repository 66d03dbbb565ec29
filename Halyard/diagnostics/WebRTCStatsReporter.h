#pragma once

#include <Halyard/diagnostics/CallQualityMetrics.h>
#include <Halyard/diagnostics/DebugReportEvent.h>
#include <Halyard/rtc/RTCStatisticsReport.h>
#include <Halyard/rtc/RTCTypes.h>
#include <Halyard/time/Clock.h>
#include <Halyard/time/TimerFactory.h>

#include <QUuid>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace halyard {

class RTCMediaStream;
class RTCPeerConnection;
class ReportedCall;
class ReportedPeer;
class Socket;
struct RTCIceCandidate;

// What a statistics reporter runs on: the main thread's timers, and the clocks it spaces events by
// (steady) and writes times with (wall). Tests put a virtual clock in place.
struct StatsReporterEnvironment {
    std::shared_ptr<TimerFactory> timers = TimerFactory::system();
    std::shared_ptr<Clock> clock = Clock::system();
};

// The debug reporter of one call. While the call lasts it
// - sends a debug report over the signalling socket: "debug_report_start" when it starts,
//   "debug_report_data" messages of one event each, "debug_report_stop" when it stops; they reach the
//   socket only while the call's `debug` and `sendWebRTCStatsViaSocket` are both on;
// - samples the statistics of the call's peer every 0.2 s into a "stats" event, of which at most one
//   every 2.0 s goes to the socket;
// - turns every sample into a call-quality frame while the call's `enableQualityMetrics` is on, and
//   hands it to onStatsFrame;
// - reports the events of the peer connection, and 0.2 s after it starts the connection's
//   configuration ("addConnection");
// - pauses while the socket is disconnected or the call is RECONNECTING or DROPPED.
//
// The call holds the reporter; the reporter holds the call, the peer and the socket weakly, and
// whatever it hands out (timers, completions, peer closures) holds the reporter weakly. It lives on the
// main thread, where the socket is written: every message passes its gates when it is handed over and
// is then written by a queued call, in hand-over order.
class WebRTCStatsReporter : public std::enable_shared_from_this<WebRTCStatsReporter> {
public:
    // Sampling period and least spacing of stats events on the socket.
    static constexpr std::chrono::milliseconds kSamplingInterval {200};
    static constexpr std::chrono::milliseconds kSocketSendInterval {2000};
    // How long after the start the addConnection event goes.
    static constexpr std::chrono::milliseconds kAddConnectionDelay {200};

    using Environment = StatsReporterEnvironment;

    // A reporter on `socket` (held weakly), not yet started; a new report id when none is given.
    static std::shared_ptr<WebRTCStatsReporter> create(std::weak_ptr<Socket> socket,
        std::optional<QUuid> reportId = std::nullopt, Environment environment = {});
    WebRTCStatsReporter(const WebRTCStatsReporter&) = delete;
    WebRTCStatsReporter& operator=(const WebRTCStatsReporter&) = delete;

    QUuid reportId() const { return m_reportId; }
    bool isReportingPaused() const { return m_isReportingPaused; }

    // Starts the report for `call`, once: binds the call and its peer as they are now, sends the start
    // message, forwards quality frames to the call, installs the peer event closures, schedules the
    // addConnection event and starts sampling at once.
    void startDebugReport(const QUuid& peerId, const std::shared_ptr<ReportedCall>& call);
    // Stops sampling and sends the stop message.
    void stopDebugReport();
    // Stops and lets go of the peer, the socket and the frame receiver: nothing more reaches the
    // socket. The stop message still goes out.
    void dispose();
    // A new state of the call, by its case name: RECONNECTING and DROPPED pause, ACTIVE resumes.
    void handleCallState(const QString& stateName);
    void setReportingPaused(bool paused);

    // Receives each quality frame.
    std::function<void(const CallQualityMetrics&)> onStatsFrame;

    // One event of the report, sent as a data message.
    void sendEvent(DebugReportEvent event, DebugReportTag tag, const QVariantMap& data);

private:
    WebRTCStatsReporter(std::weak_ptr<Socket> socket, std::optional<QUuid> reportId, Environment environment);

    void sendDebugReportStartMessage(const QUuid& reportId);
    void sendDebugReportStopMessage(const QUuid& reportId);
    void sendDebugReportDataMessage(const QUuid& reportId, QVariantMap data);
    // Start and stop share everything but their type and texts.
    void sendDebugReportMessage(const QUuid& reportId, bool start);
    // Whether the call lets messages through; a call that is gone does.
    bool passesGate() const;
    void send(const std::optional<QString>& text);

    void scheduleNextTick(std::chrono::milliseconds delay);
    void collectStats();
    void processStatsReport(const RTCStatisticsReport& report, const std::shared_ptr<ReportedPeer>& peer,
        const std::shared_ptr<ReportedCall>& call, bool sendToSocket, std::chrono::milliseconds tickTime);

    // Peer events.
    void installPeerEventHandlers();
    void sendAddConnectionEvent();
    void reportAddStream(const std::shared_ptr<RTCMediaStream>& stream);
    void reportIceCandidate(const RTCIceCandidate& candidate);
    void reportSignalingState(RTCSignalingState state, RTCPeerConnection& connection);
    void reportIceConnectionState(RTCIceConnectionState state);
    void reportIceGatheringState(RTCIceGatheringState state);
    void reportNegotiationNeeded();

    // The call leg id of the peer, or a fresh id; the peer id in lower case, or a fresh id.
    QString connectionIdOrFresh() const;
    QString peerIdOrFresh() const;
    // "2025-01-31 12:00:00 +0000"
    QString logTime() const;

    const Environment m_environment;
    const QUuid m_reportId;
    std::unique_ptr<ScheduledTimer> m_timer;
    std::unique_ptr<ScheduledTimer> m_addConnectionTimer;
    std::optional<QUuid> m_peerId;
    std::weak_ptr<ReportedPeer> m_peer;
    std::weak_ptr<ReportedCall> m_call;
    std::weak_ptr<Socket> m_socket;
    bool m_isReportingPaused = false;
    // When the last stats event was handed to the socket path, on the steady clock; none: never.
    std::optional<std::chrono::milliseconds> m_lastSocketSendTime;
    std::optional<QualityPacketTotals> m_previousStats;
};

} // namespace halyard
