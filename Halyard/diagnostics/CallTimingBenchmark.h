#pragma once

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace halyard {

// The names the call and its peer stamp on the benchmark.
namespace CallBenchmarkMilestone {
inline constexpr char inviteStarted[] = "invite_started";
inline constexpr char acceptCallStarted[] = "accept_call_started";
inline constexpr char answerSdpSent[] = "answer_sdp_sent";
inline constexpr char answerSdpReceived[] = "answer_sdp_received";
inline constexpr char remoteDescriptionSet[] = "remote_description_set";
inline constexpr char iceGatheringNew[] = "ice_gathering_new";
inline constexpr char iceGatheringGathering[] = "ice_gathering_gathering";
inline constexpr char iceGatheringComplete[] = "ice_gathering_complete";
inline constexpr char iceStateChecking[] = "ice_state_checking";
inline constexpr char iceStateConnected[] = "ice_state_connected";
inline constexpr char iceStateCompleted[] = "ice_state_completed";
inline constexpr char iceStateFailed[] = "ice_state_failed";
inline constexpr char iceStateDisconnected[] = "ice_state_disconnected";
inline constexpr char iceStateClosed[] = "ice_state_closed";
inline constexpr char peerStateConnecting[] = "peer_state_connecting";
inline constexpr char peerStateConnected[] = "peer_state_connected";
inline constexpr char peerStateDisconnected[] = "peer_state_disconnected";
inline constexpr char peerStateFailed[] = "peer_state_failed";
inline constexpr char peerStateClosed[] = "peer_state_closed";
inline constexpr char firstIceCandidate[] = "first_ice_candidate";
} // namespace CallBenchmarkMilestone

// A stopwatch for the connection phase of a call, one for the whole process: started when the user
// answers an incoming call or when the far end's answer arrives for an outgoing one, stamped by the
// call and its peer with the milliseconds since the start, and ended when the peer connection is
// connected, which logs one boxed results table (info level). Ending a call resets it. It runs on
// every call, whatever the configuration; whether its lines are written is the logger's verbosity.
//
// Every operation may be called from any thread and is done when it returns.
class CallTimingBenchmark {
public:
    // Seconds on a steady clock.
    using Now = std::function<double()>;

    // The process's benchmark, made on first use, on the machine's steady clock.
    static CallTimingBenchmark& shared();

    // A benchmark of its own on `now`; the process uses shared().
    explicit CallTimingBenchmark(Now now);
    CallTimingBenchmark(const CallTimingBenchmark&) = delete;
    CallTimingBenchmark& operator=(const CallTimingBenchmark&) = delete;

    // Begins a new run, discarding any earlier one.
    void start(bool isOutbound);
    // Stamps `name` with the time since the start while a run is in progress; a name stamped again
    // keeps the later time.
    void mark(const QString& name);
    // Stamps "first_ice_candidate", once per run.
    void markFirstCandidate();
    bool isActive() const;
    // Ends the run in progress and logs its table; the stamps stay until the next start or reset.
    void end();
    // Ends any run without a table and clears everything.
    void reset();

private:
    void markLocked(const QString& name);
    QString table(double totalMs) const;

    const Now m_now;
    mutable std::mutex m_lock;
    std::optional<double> m_totalTimer;
    std::map<QString, double> m_milestones;
    bool m_isFirstCandidate = true;
    bool m_isOutbound = false;
    bool m_isActive = false;
};

} // namespace halyard
