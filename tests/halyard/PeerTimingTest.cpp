// The peer's set-up milestones on the call's timing recorder and on the call-setup benchmark, on the
// scriptable engine in virtual time.
#include "FakeRTCEngine.h"
#include "LoggedMessages.h"
#include "ManualTimerFactory.h"
#include "TimingBreakdown.h"

#include <Halyard/call/Peer.h>
#include <Halyard/diagnostics/CallTimingBenchmark.h>
#include <Halyard/diagnostics/ZuzidaCallTimingRecorder.h>

#include <gtest/gtest.h>

using halyard::CallTimingBenchmark;
using halyard::CallTimingMilestone;
using halyard::Peer;
using halyard::RTCIceCandidate;
using halyard::RTCIceConnectionState;
using halyard::RTCIceGatheringState;
using halyard::RTCPeerConnectionState;
using halyard::ZuzidaCallTimingRecorder;

namespace {

// A host candidate with no server URL, so it counts only as an ICE candidate, not as a
// server-reflexive one.
const RTCIceCandidate kHost {
    "candidate:1 1 udp 2122260223 192.168.1.20 51000 typ host", 0, "0", std::nullopt};
// Its srflx type and STUN server URL make this the candidate behind the "First
// server-reflexive/relay candidate found" milestone.
const RTCIceCandidate kServerReflexive {
    "candidate:2 1 udp 1686052607 203.0.113.7 61000 typ srflx raddr 192.168.1.20 rport 51000", 0, "0",
    "stun:stun.example.net:3478"};

struct PeerTimingFixture : ::testing::Test {
    // Builds a Peer on the fake engine and manual timers. The recorder may be empty, as in the
    // benchmark test.
    std::shared_ptr<Peer> makePeer(std::weak_ptr<ZuzidaCallTimingRecorder> recorder)
    {
        halyard::MediaEnvironment environment;
        environment.engine = engine;
        environment.timers = timers;
        std::shared_ptr<Peer> peer
            = Peer::create({}, false, false, false, false, std::move(recorder), environment);
        // Read straight after creation, because the fake engine reports the connection it made
        // most recently. Every emit in a test goes through this pointer, so makePeer must run
        // first.
        connection = engine->lastConnection();
        return peer;
    }

    // Collects info-level log messages, which the benchmark test searches for its marks and
    // results table.
    LogCapture capture {halyard::LogLevel::info};
    std::shared_ptr<halyard::test::FakePeerConnectionFactory> engine
        = std::make_shared<halyard::test::FakePeerConnectionFactory>();
    std::shared_ptr<ManualTimerFactory> timers = std::make_shared<ManualTimerFactory>();
    std::shared_ptr<halyard::test::FakePeerConnection> connection;
};

TEST_F(PeerTimingFixture, ThePeerMarksItsStepsOnTheCallsRecorderInTheOrderTheyHappen)
{
    // The recorder's clock is the manual timers, so durations are virtual: each advance(0.01) adds
    // exactly 10 ms.
    const auto recorder = std::make_shared<ZuzidaCallTimingRecorder>(
        ZuzidaCallTimingRecorder::Direction::outbound, "standard", [this]() { return timers->now(); });
    QStringList breakdown;
    // Filled only when the recorder reports its timings, which the check before callActive shows
    // does not happen until then.
    recorder->onCallTimingsReady = [&breakdown](const QStringList& lines) { breakdown = lines; };

    const std::shared_ptr<Peer> peer = makePeer(recorder);
    timers->advance(0.01);
    peer->offer(std::nullopt, [](auto, auto) {});
    connection->emitIceGatheringState(RTCIceGatheringState::Gathering);
    timers->advance(0.01);
    // Worked trace: creation is at 0 ms and gathering starts at 10 ms. This candidate arrives at
    // 20 ms, which the expected line shows as 10.00ms and 20.00ms.
    connection->emitCandidate(kHost);
    timers->advance(0.01);
    connection->emitCandidate(kServerReflexive);
    // A repeated host candidate adds no milestone, since each label appears once in the expected
    // list.
    connection->emitCandidate(kHost);
    timers->advance(0.01);
    connection->emitIceGatheringState(RTCIceGatheringState::Complete);
    connection->emitIceConnectionState(RTCIceConnectionState::Checking);
    timers->advance(0.01);
    connection->emitIceConnectionState(RTCIceConnectionState::Connected);
    timers->advance(0.01);
    connection->emitConnectionState(RTCPeerConnectionState::Connected);
    EXPECT_TRUE(breakdown.isEmpty()) << "the call is not active yet";
    timers->advance(0.01);
    // The test marks this last milestone itself; the peer's own milestones end with the DTLS
    // connection.
    recorder->mark(CallTimingMilestone::callActive);

    EXPECT_EQ(breakdownLabels(breakdown),
        (QStringList {"Call Start", "Peer object created", "Media devices acquired", "Peer setup complete",
            "SDP negotiation started", "SDP offer generated", "Local description applied",
            "ICE candidate gathering started", "First ICE candidate found",
            "First server-reflexive/relay candidate found", "All ICE candidates gathered",
            "ICE connection established", "Secure media channel established (DTLS)", "Call is active"}));
    EXPECT_TRUE(
        breakdown.contains("[CallTimings][outbound][standard]  First ICE candidate found  10.00ms  20.00ms"));
    peer->dispose();
}

TEST_F(PeerTimingFixture, ThePeerStampsTheBenchmarkWhileItRunsAndEndsItWhenConnected)
{
    // A process-wide benchmark, reset on entry and exit so that no state carries between tests.
    CallTimingBenchmark& benchmark = CallTimingBenchmark::shared();
    benchmark.reset();
    const std::shared_ptr<Peer> peer = makePeer({});
    peer->offer(std::nullopt, [](auto, auto) {});
    connection->emitIceGatheringState(RTCIceGatheringState::Gathering);
    connection->emitCandidate(kHost);
    // While the benchmark has not been started, peer events leave no marks.
    EXPECT_TRUE(loggedMessagesContaining(*capture.sink, "CallTimingBenchmark:: Marked").isEmpty())
        << "nothing while the benchmark is idle";

    benchmark.start(true);
    // The first candidate after start counts as first_ice_candidate, even though an earlier one
    // was emitted.
    connection->emitCandidate(kHost);
    connection->emitCandidate(kServerReflexive);
    connection->emitIceGatheringState(RTCIceGatheringState::Complete);
    // The New state, the server-reflexive candidate and the Disconnected state after Connected all
    // produce no marks in the expected list.
    connection->emitIceConnectionState(RTCIceConnectionState::New);
    connection->emitIceConnectionState(RTCIceConnectionState::Checking);
    connection->emitIceConnectionState(RTCIceConnectionState::Completed);
    connection->emitConnectionState(RTCPeerConnectionState::Connecting);
    connection->emitConnectionState(RTCPeerConnectionState::Connected);
    connection->emitIceConnectionState(RTCIceConnectionState::Disconnected);

    QStringList marked;
    // Keeps the text between the first two quotes, e.g. "Marked 'ice_state_checking'" gives
    // ice_state_checking.
    for (const QString& line : loggedMessagesContaining(*capture.sink, "CallTimingBenchmark:: Marked '"))
        marked.append(line.section('\'', 1, 1));
    EXPECT_EQ(marked,
        (QStringList {"first_ice_candidate", "ice_gathering_complete", "ice_state_checking",
            "ice_state_completed", "peer_state_connecting", "peer_state_connected"}));
    // Reaching the Connected peer state ends the run, which logs exactly one results table.
    EXPECT_FALSE(benchmark.isActive());
    const QStringList tables = loggedMessagesContaining(*capture.sink, "CONNECTION BENCHMARK RESULTS");
    ASSERT_EQ(tables.size(), 1);
    EXPECT_TRUE(tables.first().contains("OUTBOUND"));
    benchmark.reset();
    peer->dispose();
}

} // namespace
