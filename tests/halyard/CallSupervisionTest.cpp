// A connected call watching its own media path, on the scriptable engine in virtual time: handlers that
// come and go with ACTIVE, the ICE transitions that reset the audio, what reaches the recovery monitor,
// and the round-trip watch.
#include "SupervisedCall.h"

#include <Halyard/diagnostics/CallQualityMetrics.h>
#include <Halyard/diagnostics/WebRTCStatsReporter.h>

#include <cmath>
#include <limits>

using halyard::Call;
using halyard::CallState;
using halyard::RTCIceConnectionState;
using halyard::RTCPeerConnectionState;

namespace {

// Extends the supervised-call fixture with two helpers. One feeds ICE states to the fake
// connection in the order given. The other picks out of the captured log only the lines that mark
// a step of an audio reset.
struct SupervisionFixture : SupervisedCallFixture {
    void emitIce(const std::vector<RTCIceConnectionState>& states)
    {
        for (RTCIceConnectionState state : states)
            connection().emitIceConnectionState(state);
    }
    // Log order is kept, so a test can compare the exact sequence of a reset: the trigger line,
    // then the line saying which speaker state was used. Three prefixes are matched, while the RTT
    // reset line must match whole.
    QStringList resets() const
    {
        QStringList found;
        for (const QString& line : lines()) {
            if (line.startsWith("[ACM_RESET] Call:: Triggering resetAudioDeviceModule")
                || line.startsWith("[ACM_RESET] Call:: Using saved speaker state")
                || line.startsWith("[ACM_RESET] Call:: No saved speaker state")
                || line == "[RTT] EXECUTING AUDIO RESET")
                found.append(line);
        }
        return found;
    }
};

} // namespace

// For each of HELD, DONE and DROPPED, a fresh active call is checked to have both peer handlers
// set and the RTT watch on. The call is then moved to the leaving state.
TEST_F(SupervisionFixture, TheHandlersComeWithActiveAndGoWithHeldDoneAndDropped)
{
    for (const CallState& leaving :
        {CallState::HELD(), CallState::DONE(), CallState::DROPPED(CallState::Reason::networkLost)}) {
        SCOPED_TRACE(leaving.name().toStdString());
        std::shared_ptr<Call> call = activeCall();
        // events is a reference into the peer, so the checks after updateCallState see the
        // handlers as they are at that point.
        halyard::PeerEvents& events = call->peer()->events;
        EXPECT_TRUE(events.onIceConnectionStateChange);
        EXPECT_TRUE(events.onPeerConnectionStateChange);
        EXPECT_TRUE(call->isRttMonitoringActive());

        call->updateCallState(leaving);
        // Only for HELD are both handlers checked to be cleared, and then set again by a return to
        // ACTIVE. DONE and DROPPED are checked through the RTT flag and the removal log line.
        if (leaving == CallState::HELD()) {
            EXPECT_FALSE(events.onIceConnectionStateChange);
            EXPECT_FALSE(events.onPeerConnectionStateChange);
            EXPECT_FALSE(call->isRttMonitoringActive());
            // A resumed call is supervised afresh.
            call->updateCallState(CallState::ACTIVE());
            EXPECT_TRUE(events.onIceConnectionStateChange);
            EXPECT_TRUE(call->isRttMonitoringActive());
        } else {
            EXPECT_FALSE(call->isRttMonitoringActive());
            EXPECT_TRUE(linesContaining("Call:: Removing ICE connection state monitoring").size() > 0);
        }
    }

    // RECONNECTING leaves everything in place.
    std::shared_ptr<Call> call = activeCall();
    // RECONNECTING does not count as leaving: the handlers and the watch stay as they were.
    call->updateCallState(CallState::RECONNECTING(CallState::Reason::networkSwitch));
    EXPECT_TRUE(call->peer()->events.onIceConnectionStateChange);
    EXPECT_TRUE(call->isRttMonitoringActive());
}

// In these cases a reset is requested only on Connected to Disconnected after an earlier
// connection, and on Disconnected back to Connected. The first connection, Completed to
// Disconnected to Completed, and failure then close request none. In "disconnected and back", the
// disconnect reset uses the speaker state saved as false. The reconnection reset then finds
// nothing saved and falls back to detection.
TEST_F(SupervisionFixture, OnlyADisconnectAfterAConnectionAndTheReconnectionAfterItResetTheAudio)
{
    struct Case {
        const char* name;
        std::vector<RTCIceConnectionState> states;
        QStringList resets; // 0.2 s after each transition that asks for one
    };
    using S = RTCIceConnectionState;
    const QString fromDisconnect = "[ACM_RESET] Call:: Triggering resetAudioDeviceModule from ICE disconnect";
    const QString fromReconnection
        = "[ACM_RESET] Call:: Triggering resetAudioDeviceModule from ICE reconnection";
    const Case cases[] = {
        {"the first connection", {S::Checking, S::Connected}, {}},
        {"disconnected and back", {S::Checking, S::Connected, S::Disconnected, S::Connected},
            {fromDisconnect, "[ACM_RESET] Call:: Using saved speaker state: false", fromReconnection,
                "[ACM_RESET] Call:: No saved speaker state, using current detection"}},
        {"completed to disconnected and back to completed",
            {S::Checking, S::Connected, S::Completed, S::Disconnected, S::Completed}, {}},
        {"failed and closed", {S::Checking, S::Connected, S::Failed, S::Closed}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new sink, registered with the shared logger, so resets() and lines()
        // see only this case's lines.
        capture.sink = std::make_shared<RecordingSink>();
        halyard::Logger::shared().setCustomLogger(capture.sink);
        std::shared_ptr<Call> call = activeCall();
        for (RTCIceConnectionState state : c.states)
            connection().emitIceConnectionState(state);
        // Every case passes through Connected, so each call records that it has been connected.
        EXPECT_TRUE(call->hasBeenConnectedBefore());
        EXPECT_TRUE(resets().isEmpty()) << "the resets wait 0.2 s";
        // The resets are scheduled, not run at once. Only this step of virtual time lets them run.
        timers->advance(0.2);
        EXPECT_EQ(resets(), c.resets);
        // After the delay the saved state reads false in every case, whether or not a reset used
        // it.
        EXPECT_FALSE(call->speakerStateAtNetworkChange()) << "the saved state is used once";
        // The first logged transition starts from new, so the call's ICE state begins at new
        // before any event.
        EXPECT_TRUE(lines().contains("Call:: ICE state transition: new -> checking"));
        // The call is ended so it is no longer supervised when the next case builds another.
        call->updateCallState(CallState::DONE());
    }
}

// The loudspeaker state kept at a disconnect is the route's at that moment, and the reset after it
// restores it.
TEST_F(SupervisionFixture, TheSpeakerStateSavedAtADisconnectIsWhetherTheRoutePlaysThroughTheSpeaker)
{
    // Each case replaces the fake engine with one holding the listed outputs, builds a call on it
    // and disconnects after a connection. Only the built-in speaker alone gives true. A headset
    // made default beside a speaker gives false, and no output gives false. The saved value then
    // shows in three log lines: the save, the Call reset path and the Peer path's forced state.
    struct Case {
        const char* name;
        QList<halyard::AudioDevice> outputs;
        QString state;
    };
    const Case cases[] = {
        {"the built-in speaker", {halyard::test::builtInSpeaker()}, "true"},
        {"a headset, the speaker present",
            {halyard::test::builtInSpeaker(false), halyard::test::usbHeadset()}, "false"},
        {"no output", {}, "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.sink = std::make_shared<RecordingSink>();
        halyard::Logger::shared().setCustomLogger(capture.sink);
        engine = std::make_shared<halyard::test::FakePeerConnectionFactory>();
        for (const halyard::AudioDevice& output : c.outputs)
            engine->devices->add(output);
        // With two outputs the last one (the headset) becomes the default. With one or none, no
        // default is set here.
        if (c.outputs.size() > 1)
            engine->devices->makeDefault(c.outputs.last().uid);
        std::shared_ptr<Call> call = activeCall();
        emitIce({RTCIceConnectionState::Checking, RTCIceConnectionState::Connected,
            RTCIceConnectionState::Disconnected});
        // Read straight after the Disconnected event, before the 0.2 s delay, because the reset
        // that follows clears it.
        EXPECT_EQ(call->speakerStateAtNetworkChange(), c.state == "true");
        timers->advance(0.2);
        EXPECT_TRUE(lines().contains("Call:: Saved speaker state at network disconnect: " + c.state));
        EXPECT_TRUE(lines().contains("[ACM_RESET] Call:: Using saved speaker state: " + c.state));
        EXPECT_TRUE(lines().contains(
            "[ACM_RESET] Peer:: Using forced speaker state from network change: " + c.state));
        call->updateCallState(CallState::DONE());
    }
}

// Both ICE failures reach the monitor: the first, and the one after a Disconnected. Other ICE
// states send nothing. The four peer states reach it as peer 1 to peer 4, in the order they were
// sent.
TEST_F(SupervisionFixture, EveryIceFailureAndEveryPeerStateReachesTheRecoveryMonitor)
{
    std::shared_ptr<Call> call = activeCall();
    for (RTCIceConnectionState state :
        {RTCIceConnectionState::Checking, RTCIceConnectionState::Connected, RTCIceConnectionState::Failed,
            RTCIceConnectionState::Disconnected, RTCIceConnectionState::Failed})
        connection().emitIceConnectionState(state);
    for (RTCPeerConnectionState state :
        {RTCPeerConnectionState::Connecting, RTCPeerConnectionState::Connected,
            RTCPeerConnectionState::Disconnected, RTCPeerConnectionState::Failed})
        connection().emitConnectionState(state);
    EXPECT_EQ(owner->monitor->events,
        (QStringList {"iceFailed", "iceFailed", "peer 1", "peer 2", "peer 3", "peer 4"}));

    // A held call's events go nowhere.
    owner->monitor->events.clear();
    // Holding removes the handlers, so these two failures are recorded nowhere.
    call->updateCallState(CallState::HELD());
    connection().emitIceConnectionState(RTCIceConnectionState::Failed);
    connection().emitConnectionState(RTCPeerConnectionState::Failed);
    EXPECT_TRUE(owner->monitor->events.isEmpty());
}

// Nothing watches the path of a held call. On resume the call takes up the state its path reached
// meanwhile, as an event would have brought it during the call: a failed path reaches the recovery, a
// disconnected one reaches it and resets the audio; a path that came back changes nothing.
TEST_F(SupervisionFixture, AResumedCallTakesUpWhatItsPathDidWhileHeld)
{
    using I = RTCIceConnectionState;
    using P = RTCPeerConnectionState;
    // Each case starts a call, feeds it ICE states, waits out any pending reset, holds it, then
    // feeds ICE and peer events while it is held. On resume, a failed path gives iceFailed and
    // peer 4. A path disconnected while held gives peer 3 and a disconnect reset. A path
    // disconnected before the hold gives only peer 3, since its reset ran before the hold. A path
    // that recovered, or one still checking, gives nothing.
    struct Case {
        const char* name;
        std::vector<I> iceBeforeHold;
        std::vector<I> iceWhileHeld;
        std::vector<P> peerWhileHeld;
        QStringList recovery; // what reaches the recovery monitor on resume
        QStringList resets; // 0.2 s after the resume
    };
    const QString fromDisconnect = "[ACM_RESET] Call:: Triggering resetAudioDeviceModule from ICE disconnect";
    const Case cases[] = {
        {"failed while held", {I::Checking, I::Connected}, {I::Disconnected, I::Failed},
            {P::Disconnected, P::Failed}, {"iceFailed", "peer 4"}, {}},
        {"disconnected while held", {I::Checking, I::Connected}, {I::Disconnected}, {P::Disconnected},
            {"peer 3"}, {fromDisconnect, "[ACM_RESET] Call:: Using saved speaker state: false"}},
        {"disconnected before the hold and still", {I::Checking, I::Connected, I::Disconnected}, {},
            {P::Disconnected}, {"peer 3"}, {}},
        {"disconnected and back while held", {I::Checking, I::Connected}, {I::Disconnected, I::Connected},
            {P::Disconnected, P::Connected}, {}, {}},
        {"still checking", {I::Checking}, {}, {P::Connecting}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.sink = std::make_shared<RecordingSink>();
        halyard::Logger::shared().setCustomLogger(capture.sink);
        std::shared_ptr<Call> call = activeCall();
        emitIce(c.iceBeforeHold);
        // Lets any reset started before the hold run now, so resetsBefore below counts it. Only
        // resets caused by the resume are then compared.
        timers->advance(0.2);
        call->hold();
        ASSERT_EQ(call->callState(), CallState::HELD());
        const qsizetype resetsBefore = resets().size();
        owner->monitor->events.clear();
        for (I state : c.iceWhileHeld)
            connection().emitIceConnectionState(state);
        for (P state : c.peerWhileHeld)
            connection().emitConnectionState(state);
        EXPECT_TRUE(owner->monitor->events.isEmpty()) << "nothing is watched while held";

        call->unhold();
        // The recovery events are checked before any time passes, so they must be sent during
        // unhold itself.
        ASSERT_EQ(call->callState(), CallState::ACTIVE());
        EXPECT_EQ(owner->monitor->events, c.recovery);
        timers->advance(0.2);
        // mid skips the resets logged before the hold.
        EXPECT_EQ(resets().mid(resetsBefore), c.resets);
        call->updateCallState(CallState::DONE());
    }
}

TEST_F(SupervisionFixture, AHighRoundTripThatLastsFiveSecondsResetsTheAudio)
{
    struct Sample {
        double at; // seconds from the first sample
        double rtt; // seconds
    };
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        int resets;
        double resetAt;
    };
    // The worked cases show the rule. A sample of 0.45 does not start the 5 s watch, but 0.50 or
    // more does. At the watch's end the audio resets only if the latest sample is at least 1 s. In
    // row 1 the watch starts at 1 s with 0.60 and ends at 6.0 with 1.2 latest, so one reset. Row 4
    // ends at 5.0 with exactly 1.0, so the bound is inclusive. Rows 2 and 3 end with 0.40 and 0.8,
    // so nothing happens.
    const Case cases[] = {
        {"high and higher at the end of the watch", {{0, 0.45}, {1, 0.60}, {2, 0.70}, {5.9, 1.2}}, 1, 6.0},
        {"back to normal before the end", {{0, 0.60}, {1, 0.40}, {6, 0.40}}, 0, 0},
        {"still high but under 1 s at the end", {{0, 0.60}, {4.9, 0.8}}, 0, 0},
        {"exactly 1 s", {{0, 0.50}, {4.9, 1.0}}, 1, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.sink = std::make_shared<RecordingSink>();
        halyard::Logger::shared().setCustomLogger(capture.sink);
        std::shared_ptr<Call> call = activeCall();
        const double start = timers->now();
        for (const Sample& sample : c.samples) {
            // advance takes a step, not a time, so each absolute offset becomes a step by
            // subtracting now.
            timers->advance(start + sample.at - timers->now());
            call->monitorRtt(sample.rtt);
        }
        if (c.resets) {
            // Stops 1 ms short of the expected time. This shows the reset comes when the watch
            // ends, not when the last high sample arrives.
            timers->advance(start + c.resetAt - 0.001 - timers->now());
            EXPECT_TRUE(resets().isEmpty()) << "the reset comes with the end of the watch";
        }
        // Runs to 10 s after the start so any watch has ended. Every case then has at most one
        // reset.
        timers->advance(start + 10 - timers->now());
        EXPECT_EQ(resets().size(), c.resets);
        EXPECT_EQ(lines().contains("[RTT] Timer completed, next timer will start on next high RTT metric"),
            c.resets > 0);
        call->updateCallState(CallState::DONE());
    }

    // Invalid values neither start nor stop the watch.
    capture.sink = std::make_shared<RecordingSink>();
    halyard::Logger::shared().setCustomLogger(capture.sink);
    std::shared_ptr<Call> call = activeCall();
    // 0.6 starts a watch. NaN, infinity and a negative value are each logged and skipped, and
    // leave it running. The 1.5 then becomes the latest sample, so the end of the watch 5 s later
    // resets once.
    call->monitorRtt(0.6);
    for (double invalid : {std::nan(""), std::numeric_limits<double>::infinity(), -0.1})
        call->monitorRtt(invalid);
    // On failure, all RTT lines are printed to show what the watch logged.
    EXPECT_EQ(linesContaining("[RTT] Call:: Ignoring invalid RTT value: ").size(), 3)
        << linesContaining("[RTT]").join('\n').toStdString();
    call->monitorRtt(1.5);
    timers->advance(5);
    EXPECT_EQ(linesContaining("[RTT] EXECUTING AUDIO RESET").size(), 1);

    // After HELD the samples are not watched.
    call->updateCallState(CallState::HELD());
    // A held call ignores even a 2.0 s sample, so after 10 s the count stays at one.
    call->monitorRtt(2.0);
    timers->advance(10);
    EXPECT_EQ(linesContaining("[RTT] EXECUTING AUDIO RESET").size(), 1);
}

TEST_F(SupervisionFixture, TheStatisticsReportersFramesFeedTheWatchOnlyWhileTheCallIsActive)
{
    // With these arguments the call has a statistics reporter. The assertion guards its use below.
    std::shared_ptr<Call> call = activeCall(QStringLiteral("session-4"), true);
    ASSERT_TRUE(call->statsReporter());
    int frames = 0;
    // frames is captured by reference, so the callback is cleared at the end of the test, before
    // frames goes out of scope.
    call->onCallQualityChange = [&frames](const halyard::CallQualityMetrics&) { ++frames; };
    halyard::CallQualityMetrics high;
    high.rtt = 1.5;

    // One frame with a 1.5 s round trip both reaches the callback and starts the watch. Five
    // seconds later that gives one reset.
    call->statsReporter()->onStatsFrame(high);
    timers->advance(5);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(linesContaining("[RTT] EXECUTING AUDIO RESET").size(), 1);

    // Held: the frames still reach the call's user, the watch no more.
    call->updateCallState(CallState::HELD());
    // While held, the frame still reaches the callback (frames 2) but adds no reset.
    call->statsReporter()->onStatsFrame(high);
    timers->advance(5);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(linesContaining("[RTT] EXECUTING AUDIO RESET").size(), 1);
    call->onCallQualityChange = nullptr;
}
