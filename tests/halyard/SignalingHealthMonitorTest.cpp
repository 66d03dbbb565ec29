// The signalling health monitor in virtual time, with hooks that record what it asks of the client:
// the recovery decision, the probe, the ICE restart and its media verification, the periodic health
// check, the peer-disconnect grace and the relay decision of a re-attach.
#include "FakeRTCEngine.h"
#include "LoggedMessages.h"
#include "ManualTimerFactory.h"

#include <Halyard/call/Call.h>
#include <Halyard/client/SignalingHealthMonitor.h>
#include <Halyard/signalling/Message.h>

#include <QJsonDocument>
#include <gtest/gtest.h>

using halyard::Call;
using halyard::CallState;
using halyard::RTCError;
using halyard::RTCPeerConnectionState;
using halyard::SignalingHealthMonitor;
using Mode = halyard::SignalingHealthMonitor::RecoveryMode;

namespace {

// A received message: a response when it carries "result" or "error", else a request of the gateway.
halyard::Message message(const QJsonObject& object)
{
    // Every message gets the JSON-RPC 2.0 marker. The result of decode is dereferenced unchecked,
    // so each object built here must decode to a Message.
    QJsonObject full = object;
    full.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    return *halyard::Message::decode(QString::fromUtf8(QJsonDocument(full).toJson(QJsonDocument::Compact)));
}
halyard::Message response(const QString& id)
{
    // The "result" member makes this a response. The monitor matches it by `id`, for example
    // against a pending probe id.
    return message({{"id", id}, {"result", QJsonObject {{"message", "pong"}}}});
}
halyard::Message errorResponse(const QString& id)
{
    // An "error" member also makes a response. The probe test shows that an error reply still
    // counts as an answer.
    return message({{"id", id}, {"error", QJsonObject {{"code", -32000}, {"message", "busy"}}}});
}
halyard::Message request()
{
    // This carries "method", so it is a gateway request, not a response. The tests use it to
    // refresh the time of the last message without refreshing the time of the last response.
    return message({{"id", "gateway-1"}, {"method", "zuzida_rtc.ping"}, {"params", QJsonObject {}}});
}

// One monitor with recording hooks, on its own virtual clock; its calls run on the scriptable engine.
struct Monitored {
    Monitored()
    {
        SignalingHealthMonitor::Hooks hooks;
        // Tests flip signalingAvailable to choose between the probe or ICE-restart path and the
        // re-attach path.
        hooks.isSignalingAvailable = [this]() { return signalingAvailable; };
        // Returning no id tells the monitor that the probe could not be sent. Otherwise ids run
        // "probe-1", "probe-2" and so on, numbered by how many probes came before.
        hooks.sendSignalingProbe = [this]() -> std::optional<QString> {
            if (!probesGoOut)
                return std::nullopt;
            probes.append(QStringLiteral("probe-%1").arg(probes.size() + 1));
            return probes.last();
        };
        hooks.startIceRestart = [this](const std::shared_ptr<Call>& call) { iceRestarts.append(call); };
        // The completion is stored but not called. A re-attach that waits for the relay decision
        // stays pending until a test calls relayAnswer.
        hooks.shouldForceRelayForRecovery
            = [this](const std::shared_ptr<Call>& call, std::function<void(bool)> completion) {
                  relayQuestions.append(call);
                  relayAnswer = std::move(completion);
              };
        hooks.requestReattach = [this](bool forceRelay) { reattaches.append(forceRelay); };
        // The same ManualTimerFactory serves as both timer source and clock, so a single advance
        // moves timestamps and fires due timers together.
        monitor = SignalingHealthMonitor::create(std::move(hooks), timers, timers);
    }
    Monitored(const Monitored&) = delete;
    Monitored& operator=(const Monitored&) = delete;

    std::shared_ptr<Call> makeCall()
    {
        // Reports are off, the fake engine stands in for media and tones are discarded. The call
        // shares the monitor's virtual clock, so both see the same time.
        Call::Parameters parameters;
        parameters.callId = QUuid::createUuid();
        parameters.remoteSdp = halyard::test::kAudioOffer;
        parameters.sessionId = QStringLiteral("session-1");
        parameters.enableCallReports = false;
        parameters.environment.engine = engine;
        parameters.environment.timers = timers;
        parameters.environment.clock = timers;
        parameters.environment.toneOutput = halyard::AudioPlayer::Output::Discard;
        return Call::create(parameters);
    }
    // A call that turns `state`, as the client reports it to the monitor.
    void setState(const std::shared_ptr<Call>& call, const CallState& state)
    {
        // The call's state changes before the monitor is told, so the monitor reads the new state
        // when it handles the change.
        call->updateCallState(state);
        monitor->callStateChanged(call);
    }
    // An ACTIVE call; `watched`: the monitor heard of it (and runs its health check).
    std::shared_ptr<Call> activeCall(bool watched = true)
    {
        std::shared_ptr<Call> call = makeCall();
        // An unwatched call becomes ACTIVE without telling the monitor, so no periodic health
        // check starts for it.
        if (watched)
            setState(call, CallState::ACTIVE());
        else
            call->updateCallState(CallState::ACTIVE());
        return call;
    }
    // This keeps only the monitor's recovery lines, so other logging cannot disturb the `contains`
    // checks.
    QStringList recoveryLines() const { return loggedMessagesContaining(*capture.sink, "[CALL-RECOVERY]"); }

    // Members are built in declaration order and destroyed in reverse. The capture therefore
    // exists before the monitor is created and is still there when it is destroyed.
    LogCapture capture;
    std::shared_ptr<ManualTimerFactory> timers = std::make_shared<ManualTimerFactory>();
    std::shared_ptr<halyard::test::FakePeerConnectionFactory> engine
        = std::make_shared<halyard::test::FakePeerConnectionFactory>();
    std::shared_ptr<SignalingHealthMonitor> monitor;

    bool signalingAvailable = true;
    bool probesGoOut = true;
    QStringList probes;
    QList<std::shared_ptr<Call>> iceRestarts;
    QList<std::shared_ptr<Call>> relayQuestions;
    // This holds the completion of the latest relay question, to be called by the test.
    std::function<void(bool)> relayAnswer;
    QList<bool> reattaches;
};

} // namespace

TEST(SignalingHealthMonitor, TheRecoveryDecisionWeighsTheSocketAndTheAgeOfTheLastMessageAndResponse)
{
    // The ages are set up in virtual seconds before iceFailed. `line` is the recovery message
    // expected for the resulting mode.
    struct Case {
        const char* name;
        bool available;
        double responseAge; // seconds since the last response
        double messageAge; // seconds since the last message of any kind
        Mode mode;
        QString line;
    };
    // From these cases, the thresholds are 3 s for the last message and 45 s for the last
    // response. Ages at or under them are fresh. A message 4 s old or a response 46 s old leads to
    // a probe.
    const Case cases[] = {
        {"socket gone", false, 1, 1, Mode::reattaching,
            "ice_failed with signaling unavailable; starting reconnect/reattach"},
        {"message 2 s, response 40 s old", true, 40, 2, Mode::iceRestarting,
            "ice_failed with signaling available; starting ICE restart"},
        {"message 3 s, response 45 s old: both still fresh", true, 45, 3, Mode::iceRestarting,
            "ice_failed with signaling available; starting ICE restart"},
        {"message 4 s old", true, 4, 4, Mode::probing,
            "ice_failed with stale signaling; probing before ICE restart"},
        {"response 46 s old", true, 46, 1, Mode::probing,
            "ice_failed with stale signaling; probing before ICE restart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Monitored m;
        m.signalingAvailable = c.available;
        // The periodic health check would probe the long silences by itself.
        const std::shared_ptr<Call> call = m.activeCall(false);
        // A response at time 0, a request (age 0 s) after responseAge − messageAge, then
        // messageAge more. For 40 and 2: response at 0 s, request at 38 s, failure at 40 s.
        m.monitor->handleProbeResponse(response("earlier"));
        m.timers->advance(c.responseAge - c.messageAge);
        m.monitor->handleProbeResponse(request());
        m.timers->advance(c.messageAge);

        m.monitor->iceFailed(call);
        EXPECT_EQ(m.monitor->recoveryMode(), c.mode);
        EXPECT_EQ(m.monitor->recoveringCall(), call);
        EXPECT_TRUE(m.recoveryLines().contains("[CALL-RECOVERY] " + c.line))
            << m.recoveryLines().join('\n').toStdString();
        // Each mode triggers exactly one action: a restart, a probe or a relay question, and never
        // the other two.
        EXPECT_EQ(m.iceRestarts.size(), c.mode == Mode::iceRestarting ? 1 : 0);
        EXPECT_EQ(m.probes.size(), c.mode == Mode::probing ? 1 : 0);
        // A media failure asks whether to force relay before it re-attaches.
        EXPECT_EQ(m.relayQuestions.size(), c.mode == Mode::reattaching ? 1 : 0);
    }
}

TEST(SignalingHealthMonitor, AProbeDecidesBetweenAnIceRestartAndAReattach)
{
    struct Case {
        const char* name;
        std::function<void(Monitored&)> afterProbe;
        Mode mode;
        int iceRestarts;
    };
    const Case cases[] = {
        {"answered", [](Monitored& m) { m.monitor->handleProbeResponse(response(m.probes.last())); },
            Mode::iceRestarting, 1},
        {"answered by an error reply",
            [](Monitored& m) { m.monitor->handleProbeResponse(errorResponse(m.probes.last())); },
            Mode::iceRestarting, 1},
        {"another id answered, then 5 s of silence",
            [](Monitored& m) {
                m.monitor->handleProbeResponse(response("someone-else"));
                // The reply to another id does not settle probe-1. The 5 s timeout still counts
                // from the probe, so at 4.999 s it is still pending.
                m.timers->advance(4.999);
                EXPECT_EQ(m.monitor->recoveryMode(), Mode::probing);
                m.timers->advance(0.001);
            },
            Mode::reattaching, 0},
        {"no answer within 5 s", [](Monitored& m) { m.timers->advance(5.0); }, Mode::reattaching, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Monitored m;
        const std::shared_ptr<Call> call = m.activeCall();
        // With nothing received, 10 s makes the last message stale. It is still short of the 20 s
        // silence that would make the health check probe, so the probe comes from iceFailed.
        m.timers->advance(10);
        m.monitor->iceFailed(call);
        ASSERT_EQ(m.monitor->recoveryMode(), Mode::probing);
        EXPECT_EQ(m.monitor->pendingSignalingProbeId(), "probe-1");

        c.afterProbe(m);
        EXPECT_EQ(m.monitor->recoveryMode(), c.mode);
        EXPECT_EQ(m.iceRestarts.size(), c.iceRestarts);
        // The pending id is cleared whether the probe was answered or timed out.
        EXPECT_FALSE(m.monitor->pendingSignalingProbeId());
        if (c.mode == Mode::reattaching) {
            EXPECT_TRUE(
                m.recoveryLines().contains("[CALL-RECOVERY] Signaling health probe timed out after 5.0s"));
            // A timed-out probe leads to the re-attach path, which first asks the relay question.
            EXPECT_EQ(m.relayQuestions.size(), 1);
        } else {
            EXPECT_TRUE(m.recoveryLines().contains("[CALL-RECOVERY] Signaling health probe succeeded"));
        }
    }

    // A probe that cannot go out escalates at once.
    Monitored m;
    // The probe hook now returns no id, so the monitor cannot wait for an answer.
    m.probesGoOut = false;
    const std::shared_ptr<Call> call = m.activeCall();
    m.timers->advance(10);
    m.monitor->iceFailed(call);
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::reattaching);
    EXPECT_TRUE(m.recoveryLines().contains("[CALL-RECOVERY] Unable to send signaling health probe"));
}

TEST(SignalingHealthMonitor, AnIceRestartIsVerifiedByRisingInboundPacketCounts)
{
    struct Case {
        const char* name;
        QList<qint64> samples; // one a second after the answer was applied
        bool resumed;
    };
    const Case cases[] = {
        {"no samples (no report collector)", {}, false},
        {"one sample only sets the baseline", {120}, false},
        {"equal counts", {120, 120, 120}, false},
        {"a lower count", {120, 90}, false},
        {"a higher count", {120, 121}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Monitored m;
        const std::shared_ptr<Call> call = m.activeCall();
        // This sample comes before the restart. If it set the baseline, the first later sample
        // (120) would count as a rise.
        m.monitor->inboundRtpSample(10, call); // from before the restart: counts for nothing after it
        // A fresh response makes iceFailed go straight to an ICE restart instead of probing.
        m.monitor->handleProbeResponse(response("fresh"));
        m.monitor->iceFailed(call);
        ASSERT_EQ(m.monitor->recoveryMode(), Mode::iceRestarting);
        m.monitor->iceRestartAnswerApplied(call);
        EXPECT_EQ(m.monitor->recoveryMode(), Mode::verifyingMedia);
        EXPECT_TRUE(m.recoveryLines().contains("[CALL-RECOVERY] ICE restart answer applied"));

        // One sample per virtual second after the answer. The first sets the baseline, and only a
        // later, higher count ends the recovery.
        for (qint64 sample : c.samples) {
            m.timers->advance(1.0);
            m.monitor->inboundRtpSample(sample, call);
        }
        if (c.resumed) {
            EXPECT_EQ(m.monitor->recoveryMode(), Mode::idle);
            EXPECT_FALSE(m.monitor->recoveringCall());
            EXPECT_TRUE(m.recoveryLines().contains("[CALL-RECOVERY] Inbound RTP resumed after ICE restart"));
            // Going well past the verification window shows that no timer from it is left to
            // re-attach.
            m.timers->advance(20);
            EXPECT_TRUE(m.reattaches.isEmpty());
            EXPECT_TRUE(m.relayQuestions.isEmpty());
            continue;
        }
        // The verification window is 5 s from the applied answer. After n samples have used n
        // seconds, this stops 1 ms short: three samples leave 1.999 s.
        m.timers->advance(5.0 - double(c.samples.size()) - 0.001);
        EXPECT_EQ(m.monitor->recoveryMode(), Mode::verifyingMedia);
        m.timers->advance(0.001);
        EXPECT_EQ(m.monitor->recoveryMode(), Mode::reattaching);
        EXPECT_TRUE(m.recoveryLines().contains(
            "[CALL-RECOVERY] ICE restart did not restore inbound RTP after 5.0s; reattaching"));
    }
}

TEST(SignalingHealthMonitor, AnIceRestartThatFailsOrStaysUnansweredEndsInAReattach)
{
    Monitored m;
    const std::shared_ptr<Call> call = m.activeCall();
    m.monitor->handleProbeResponse(response("fresh"));
    m.monitor->iceFailed(call);
    // The restart times out 15 s after iceFailed, so 1 ms before that it is still running.
    m.timers->advance(14.999);
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::iceRestarting);
    // A second failure while the restart runs changes nothing.
    m.monitor->iceFailed(call);
    EXPECT_TRUE(
        m.recoveryLines().contains("[CALL-RECOVERY] Ignoring ice_failed; recovery is already in progress"));
    // The refused second failure did not start another restart.
    EXPECT_EQ(m.iceRestarts.size(), 1);
    m.timers->advance(0.001);
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::reattaching);
    EXPECT_TRUE(m.recoveryLines().contains("[CALL-RECOVERY] ICE restart timed out after 15.0s"));
    ASSERT_EQ(m.relayQuestions.size(), 1);
    // Answering "no relay" lets the held-back re-attach go out without forced relay.
    m.relayAnswer(false);
    EXPECT_EQ(m.reattaches, QList<bool> {false});

    // A failed restart escalates at once; a failure of another call is ignored.
    m.setState(call, CallState::ACTIVE());
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::idle) << "a call active again ends the re-attach";
    m.monitor->handleProbeResponse(response("fresh"));
    m.monitor->iceFailed(call);
    const RTCError failure {"Call", -3, "ICE restart Modify response missing SDP"};
    // This failure belongs to a new call that is not being recovered, so the mode stays
    // iceRestarting.
    m.monitor->iceRestartFailed(m.makeCall(), failure);
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::iceRestarting);
    // A failure of the recovering call escalates at once, without waiting for the 15 s timeout.
    m.monitor->iceRestartFailed(call, failure);
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::reattaching);
    EXPECT_TRUE(m.recoveryLines().contains(
        "[CALL-RECOVERY] ICE restart failed: ICE restart Modify response missing SDP"));
}

TEST(SignalingHealthMonitor, TheHealthCheckProbesWhenSignallingGoesQuietAndReattachesWhenTheSocketIsGone)
{
    Monitored m;
    const std::shared_ptr<Call> call = m.activeCall();
    EXPECT_TRUE(m.monitor->isHealthCheckRunning());

    // Nothing received at all: the first tick that finds the last message 20 s old probes (a tick every
    // 3 s: at 18 s it is not old enough, at 21 s it is).
    m.timers->advance(20.9);
    EXPECT_TRUE(m.probes.isEmpty());
    m.timers->advance(0.1);
    EXPECT_EQ(m.probes, QStringList {"probe-1"});
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::probing);
    EXPECT_TRUE(m.recoveryLines().contains(
        "[CALL-RECOVERY] Signaling activity is stale during an active call; probing"));
    // The answer refreshes both times; the probes repeat.
    m.monitor->handleProbeResponse(response("probe-1"));
    // The answered probe ends probing and releases the call. No restart follows, since nothing
    // failed.
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::idle);
    EXPECT_FALSE(m.monitor->recoveringCall());
    // The answer at 21 s refreshed the last message. The tick at 42 s finds it 21 s old and probes
    // again.
    m.timers->advance(21.0);
    EXPECT_EQ(m.probes.size(), 2);
    m.monitor->handleProbeResponse(response("probe-2"));

    // Requests keep arriving but no response: the next probe waits for the last response to be 45 s old.
    for (int second = 1; second <= 44; ++second) {
        m.timers->advance(1.0);
        m.monitor->handleProbeResponse(request());
    }
    EXPECT_EQ(m.probes.size(), 2);
    m.timers->advance(1.0);
    // Ticks fall every 3 s. The answer came at 42 s, and 45 s later, at 87 s, is a tick.
    EXPECT_EQ(m.probes.size(), 3) << "the tick at 45 s";
    m.monitor->handleProbeResponse(response("probe-3"));

    // The socket gone: a re-attach at the next tick, with no relay decision.
    m.signalingAvailable = false;
    // The check's re-attach does not go through the relay question that a media failure asks. It
    // requests the re-attach at once with relay not forced.
    m.timers->advance(3.0);
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::reattaching);
    EXPECT_TRUE(
        m.recoveryLines().contains("[CALL-RECOVERY] Signaling socket is unavailable during an active call"));
    EXPECT_TRUE(m.relayQuestions.isEmpty());
    EXPECT_EQ(m.reattaches, QList<bool> {false});

    // The monitored call's end stops the check and the recovery.
    m.setState(call, CallState::DONE());
    EXPECT_FALSE(m.monitor->isHealthCheckRunning());
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::idle);
    EXPECT_EQ(m.timers->pendingCount(), 0);
}

TEST(SignalingHealthMonitor, APeerThatStaysDisconnectedForThreeSecondsStartsRecovery)
{
    Monitored m;
    const std::shared_ptr<Call> call = m.activeCall();
    m.monitor->handleProbeResponse(response("fresh"));

    m.monitor->peerConnectionStateChanged(call, RTCPeerConnectionState::Disconnected);
    m.timers->advance(2.9);
    // Connecting again before 3 s cancels the grace timer. The extra 5 s shows it never fires.
    m.monitor->peerConnectionStateChanged(call, RTCPeerConnectionState::Connected);
    m.timers->advance(5);
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::idle) << "back within 3 s";

    m.monitor->peerConnectionStateChanged(call, RTCPeerConnectionState::Disconnected);
    // A fresh response lets the grace expiry choose an ICE restart instead of a probe.
    m.monitor->handleProbeResponse(response("fresh"));
    m.timers->advance(3.0);
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::iceRestarting);
    EXPECT_TRUE(
        m.recoveryLines().contains("[CALL-RECOVERY] Peer remained disconnected for 3.0s; starting recovery"));
    EXPECT_TRUE(m.recoveryLines().contains(
        "[CALL-RECOVERY] peer_connection_disconnected with signaling available; starting ICE restart"));

    // Failed starts a recovery at once (refused here: one is running).
    m.monitor->peerConnectionStateChanged(call, RTCPeerConnectionState::Failed);
    EXPECT_TRUE(m.recoveryLines().contains(
        "[CALL-RECOVERY] Ignoring peer_connection_failed; recovery is already in progress"));
}

TEST(SignalingHealthMonitor, AHeldCallIsNotRecoveredAndItsPendingDisconnectTaskIsDropped)
{
    Monitored m;
    const std::shared_ptr<Call> call = m.activeCall();
    m.monitor->peerConnectionStateChanged(call, RTCPeerConnectionState::Disconnected);
    // HELD drops the pending disconnect task, and the held call's iceFailed is refused.
    m.setState(call, CallState::HELD());
    m.monitor->iceFailed(call);
    EXPECT_TRUE(m.recoveryLines().contains("[CALL-RECOVERY] Ignoring ice_failed; call is HELD"));
    m.setState(call, CallState::ACTIVE());
    // Going ACTIVE again brings no stale disconnect task back, even 10 s later.
    m.timers->advance(10);
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::idle);
    EXPECT_TRUE(m.recoveryLines().filter("Peer remained disconnected").isEmpty());
}

TEST(SignalingHealthMonitor, ANetworkChangeTakesOverAnyRecoveryUntilACallIsActiveAgain)
{
    Monitored m;
    const std::shared_ptr<Call> call = m.activeCall();
    m.timers->advance(10);
    m.monitor->iceFailed(call);
    ASSERT_EQ(m.monitor->recoveryMode(), Mode::probing);

    // A path change replaces the probe with a re-attach. It clears the probe id and the recovering
    // call.
    m.monitor->networkPathChanged();
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::reattaching);
    EXPECT_FALSE(m.monitor->pendingSignalingProbeId());
    EXPECT_FALSE(m.monitor->recoveringCall());
    // For 30 s, neither the hooks nor the old probe timeout act: the reconnect is left to the
    // client.
    m.timers->advance(30);
    EXPECT_TRUE(m.reattaches.isEmpty()) << "the client reconnects by itself";
    EXPECT_TRUE(m.relayQuestions.isEmpty());
    EXPECT_TRUE(m.recoveryLines().filter("probe timed out").isEmpty());

    // The replacement call turning ACTIVE ends the re-attach.
    m.setState(m.makeCall(), CallState::ACTIVE());
    EXPECT_EQ(m.monitor->recoveryMode(), Mode::idle);
    EXPECT_TRUE(m.recoveryLines().contains("[CALL-RECOVERY] Reattached call is active"));
}

TEST(SignalingHealthMonitor, AVpnPathWithoutRelayForcesRelayForTheReplacementCall)
{
    struct Case {
        const char* name;
        bool decision;
        // `reattaches` is the list of forceRelay values the requestReattach hook should record.
        bool replacementActiveFirst; // the re-attach ended before the decision came
        QList<bool> reattaches;
    };
    const Case cases[] = {
        {"VPN without relay", true, false, {true}},
        {"another path", false, false, {false}},
        {"a decision that comes too late", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Monitored m;
        m.signalingAvailable = false;
        const std::shared_ptr<Call> call = m.activeCall();
        // With the socket gone, iceFailed goes straight to the re-attach path, which asks the
        // relay question first.
        m.monitor->iceFailed(call);
        ASSERT_EQ(m.relayQuestions, QList<std::shared_ptr<Call>> {call});
        EXPECT_TRUE(m.reattaches.isEmpty()) << "the re-attach waits for the decision";
        // A replacement call that turns ACTIVE before the answer ends the re-attach, so the late
        // answer requests nothing.
        if (c.replacementActiveFirst)
            m.setState(m.makeCall(), CallState::ACTIVE());
        // The answer becomes the forceRelay value of the re-attach. Only `true` logs the
        // forced-relay line.
        m.relayAnswer(c.decision);
        EXPECT_EQ(m.reattaches, c.reattaches);
        EXPECT_EQ(m.recoveryLines().contains(
                      "[CALL-RECOVERY] Failed VPN direct path; forcing relay for replacement call"),
            c.reattaches == QList<bool> {true});
    }
}
