// Calls that survive, end to end: the voice client on the real engine against the simulator's gateway
// and far end with real media, its own timers in virtual time. The gateway falls silent and stalls,
// drops its clients or refuses them; the client probes, logs in again and takes the gateway's re-attach
// of the call, whose sound comes back under the same call id.
#include "GatewayConsole.h"
#include "ProcessUsage.h"
#include "SimulatorCallFixture.h"

#include <Halyard/client/SignalingHealthMonitor.h>

#include <QElapsedTimer>

namespace halyard::test {
namespace {

struct RecoveryOnSimulator : SimulatorCallFixture {
    RecoveryOnSimulator() { timers = std::make_shared<ManualTimerFactory>(); }

    // Registers with reconnection on, as the app does.
    void registerRecovering()
    {
        TxConfigSettings settings;
        settings.reconnectClient = true;
        settings.reconnectTimeout = 60.0;
        registerClient(settings);
    }
    // A call to the far end, active, whose tone the far end hears.
    std::shared_ptr<Call> activeCall()
    {
        const std::shared_ptr<Call> call = dial();
        client->enableAudioSession();
        EXPECT_TRUE(waitForState(call, CallState::ACTIVE()));
        const std::shared_ptr<RTCPeerConnection> far = farEnd(call);
        EXPECT_TRUE(far && waitForLevel(*far, kMinus30Dbfs, true)) << "the far end hears the app";
        return call;
    }
    // Moves the client's time on by `seconds` and lets what that started run.
    void advance(double seconds)
    {
        timers->advance(seconds);
        QCoreApplication::processEvents();
    }
    // The call the gateway re-attached in place of `replaced`, once it is active; none after 5 s.
    std::shared_ptr<Call> reattached(const std::shared_ptr<Call>& replaced)
    {
        const QUuid id = replaced->callInfo()->callId;
        const bool active = QTest::qWaitFor(
            [this, &id, &replaced] {
                const std::shared_ptr<Call> live = client->getCall(id);
                return live && live != replaced && live->callState() == CallState::ACTIVE();
            },
            5000);
        return active ? client->getCall(id) : nullptr;
    }
    bool logged(const QString& line) const { return loggedMessages(*capture.sink).contains(line); }
    QString signallingId(const std::shared_ptr<Call>& call) const
    {
        return call->signalingCallId().toString(QUuid::WithoutBraces);
    }
    // Whether the far end of `callId` heard anything louder than -60 dBFS in `milliseconds`.
    bool farEndHearsSoundWithin(const QString& callId, int milliseconds)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < milliseconds) {
            const std::shared_ptr<RTCPeerConnection> far = gateway.farEndConnection(callId);
            if (far && receivedLevel(*far).value_or(0) > kMinus60Dbfs)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // The recovery of `replaced` reconnects (the call waits RECONNECTING without its peer, the client
    // logs in again a second after the close), and the gateway re-attaches the call under its id, as
    // the one call, to a fresh far end; the sound comes back both ways and the recovery is over. The
    // call is hung up.
    void expectReconnectedWithItsSound(
        const std::shared_ptr<Call>& replaced, const std::shared_ptr<RTCPeerConnection>& farBefore)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                advance(0);
                return logged("TxClient:: SocketDelegate  Reconnecting");
            },
            5000));
        EXPECT_EQ(replaced->callState(), CallState::RECONNECTING(CallState::Reason::networkSwitch));
        EXPECT_TRUE(replaced->peer()->isDisposed());
        advance(1.0);

        const std::shared_ptr<Call> live = reattached(replaced);
        ASSERT_TRUE(live);
        EXPECT_EQ(signallingId(live), signallingId(replaced));
        EXPECT_EQ(client->calls().size(), 1);
        EXPECT_TRUE(delegate->eventsStartingWith("incomingCall").isEmpty()) << "no second call";
        EXPECT_EQ(
            client->signalingHealthMonitor()->recoveryMode(), SignalingHealthMonitor::RecoveryMode::idle);
        const std::shared_ptr<RTCPeerConnection> far = farEnd(live);
        ASSERT_TRUE(far);
        EXPECT_NE(far, farBefore);
        EXPECT_TRUE(waitForLevel(*far, kMinus30Dbfs, true)) << "the far end hears the app again";
        EXPECT_TRUE(waitForLevel(*live->peer()->connection(), kMinus30Dbfs, true))
            << "and the app the far end";
        live->hangup();
        EXPECT_TRUE(QTest::qWaitFor([this] { return gateway.callIds().isEmpty(); }, 2000));
    }

    GatewayConsole console {gateway};
};

// The gateway goes silent for 10 s of the client's time and stalls new connections for as long: the
// health check finds the signalling stale and probes, the unanswered probe leads to a reconnect whose
// connection waits out the stall, and the gateway re-attaches the call once it is back.
TEST_F(RecoveryOnSimulator, ASilentStallingGatewayIsProbedLeftAndTheCallComesBackWithItsSound)
{
    registerRecovering();
    const std::shared_ptr<Call> call = activeCall();
    ASSERT_FALSE(HasFailure());
    const QString id = signallingId(call);
    const std::shared_ptr<RTCPeerConnection> farBefore = farEnd(call);
    const QString sessionId = *client->getSessionId();
    const qsizetype logins = gateway.requestsFromClients("login").size();
    using Mode = SignalingHealthMonitor::RecoveryMode;

    // Quiet signalling is no trouble while the media flows.
    advance(18.0);
    EXPECT_EQ(client->signalingHealthMonitor()->recoveryMode(), Mode::idle);
    EXPECT_TRUE(gateway.requestsFromClients("zuzida_rtc.ping").isEmpty());

    // The gateway falls silent and stalls, typed on the simulator's terminal.
    EXPECT_EQ(console.run("silent 3"), "gateway: silent for 3 s");
    EXPECT_EQ(console.run("stall 3"), "gateway: stalling new connections for 3 s");
    advance(3.0);
    ASSERT_FALSE(requests("zuzida_rtc.ping", 1).isEmpty()) << "20 s without a word: the health check probes";
    EXPECT_EQ(client->signalingHealthMonitor()->recoveryMode(), Mode::probing);
    advance(4.9);
    EXPECT_EQ(call->callState(), CallState::ACTIVE());
    advance(0.1);
    EXPECT_TRUE(logged("[CALL-RECOVERY] Signaling health probe timed out after 5.0s"));
    EXPECT_EQ(call->callState(), CallState::RECONNECTING(CallState::Reason::networkSwitch));
    EXPECT_TRUE(call->peer()->isDisposed());

    // The old connection closes with a reconnect asked for; the new one a second later meets the stall.
    ASSERT_TRUE(QTest::qWaitFor([this] { return logged("TxClient:: SocketDelegate  Reconnecting"); }, 3000));
    advance(1.0);
    QTest::qWait(300);
    EXPECT_TRUE(gateway.isSilent());
    EXPECT_EQ(gateway.requestsFromClients("login").size(), logins) << "the handshake waits";

    // The gateway comes back: the waiting connection logs in under the same session and the gateway
    // re-attaches the call.
    const std::shared_ptr<Call> live = reattached(call);
    ASSERT_TRUE(live);
    EXPECT_EQ(gateway.requestsFromClients("login").last()["params"].toObject()["sessid"], sessionId);
    EXPECT_EQ(requests("zuzida_rtc.attach", 1).size(), 1);
    EXPECT_EQ(signallingId(live), id);
    EXPECT_EQ(client->calls().size(), 1);
    EXPECT_TRUE(delegate->eventsStartingWith("incomingCall").isEmpty()) << "no second call";
    EXPECT_EQ(gateway.callIds(), QStringList {id});
    EXPECT_FALSE(client->isReconnectTimeoutRunning());
    EXPECT_EQ(client->signalingHealthMonitor()->recoveryMode(), Mode::idle);

    const std::shared_ptr<RTCPeerConnection> far = farEnd(live);
    ASSERT_TRUE(far);
    EXPECT_NE(far, farBefore) << "a fresh path at both ends";
    EXPECT_TRUE(waitForLevel(*far, kMinus30Dbfs, true)) << "the far end hears the app again";
    EXPECT_TRUE(waitForLevel(*live->peer()->connection(), kMinus30Dbfs, true)) << "and the app the far end";

    // Mute and hang-up act on the live call.
    live->muteAudio();
    EXPECT_TRUE(waitForLevel(*far, kMinus60Dbfs, false));
    live->hangup();
    const QList<QJsonObject> byes = requests("zuzida_rtc.bye", 1);
    ASSERT_EQ(byes.size(), 1);
    EXPECT_EQ(byes.first()["params"].toObject()["dialogParams"].toObject()["callID"], id);
    EXPECT_TRUE(QTest::qWaitFor([this] { return gateway.callIds().isEmpty(); }, 2000));
}

// A muted call that the gateway re-attaches stays muted: its new path carries no sound at any moment.
TEST_F(RecoveryOnSimulator, AMutedCallComesBackMutedWithoutASoundInBetween)
{
    registerRecovering();
    const std::shared_ptr<Call> call = activeCall();
    ASSERT_FALSE(HasFailure());
    const QString id = signallingId(call);
    call->muteAudio();
    ASSERT_TRUE(waitForLevel(*farEnd(call), kMinus60Dbfs, false));
    const std::shared_ptr<RTCPeerConnection> farBefore = farEnd(call);

    EXPECT_EQ(console.run("drop"), "gateway: connections dropped");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !client->socket(); }, 3000));
    advance(3.0);
    ASSERT_TRUE(QTest::qWaitFor(
        [this, &id, &farBefore] {
            const std::shared_ptr<RTCPeerConnection> far = gateway.farEndConnection(id);
            return far && far != farBefore;
        },
        5000));
    // From the far end's new peer on, nothing is heard while the path comes up and runs.
    EXPECT_FALSE(farEndHearsSoundWithin(id, 400));
    const std::shared_ptr<Call> live = reattached(call);
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->isMuted());
    const std::shared_ptr<RTCPeerConnection> far = farEnd(live);
    ASSERT_TRUE(QTest::qWaitFor([&far] { return receivedPackets(*far) > 25; }, 5000)) << "packets flow";
    EXPECT_FALSE(farEndHearsSoundWithin(id, 600));

    live->unmuteAudio();
    EXPECT_TRUE(waitForLevel(*far, kMinus30Dbfs, true));
    live->hangup();
}

// The far end vanishes without a word, typed on the simulator's terminal: its media stops and no BYE
// comes. The path reads disconnected after five seconds of silence (up to eight when a report of the
// far end's had just come, for the next was due that late) and the recovery starts three seconds
// later; the engine cannot restart ICE, so the client reconnects and the gateway re-attaches the call
// to a fresh far end, whose sound comes back under the same call id.
TEST_F(RecoveryOnSimulator, AFarEndThatVanishesWithoutAByeIsNoticedAndTheCallComesBackWithItsSound)
{
    registerRecovering();
    const std::shared_ptr<Call> call = activeCall();
    ASSERT_FALSE(HasFailure());
    const std::shared_ptr<RTCPeerConnection> farBefore = farEnd(call);
    const std::shared_ptr<RTCPeerConnection> media = call->peer()->connection();

    EXPECT_EQ(console.run("vanish"), "gateway: the far end of 1 call(s) vanished");
    // The silence is the media's: it runs in real time.
    ASSERT_TRUE(QTest::qWaitFor(
        [&media] { return media->connectionState() == RTCPeerConnectionState::Disconnected; }, 12000));
    EXPECT_EQ(media->iceConnectionState(), RTCIceConnectionState::Disconnected);
    EXPECT_EQ(call->callState(), CallState::ACTIVE());
    EXPECT_TRUE(gateway.requestsFromClients("zuzida_rtc.bye").isEmpty());
    advance(2.9);
    EXPECT_FALSE(logged("[CALL-RECOVERY] Peer remained disconnected for 3.0s; starting recovery"));
    advance(0.1);
    EXPECT_TRUE(logged("[CALL-RECOVERY] Peer remained disconnected for 3.0s; starting recovery"));
    expectReconnectedWithItsSound(call, farBefore);
}

// Recovery with a path that a silence of 1 s makes disconnected and one of 3 s failed, rather than 5 s
// and 30 s, so that a test need not wait that long.
struct QuickSilenceRecoveryOnSimulator : RecoveryOnSimulator {
    QuickSilenceRecoveryOnSimulator()
    {
        engineOptions.silenceDisconnectMs = 1000;
        engineOptions.silenceFailMs = 3000;
    }
};

// The far end vanishes while the app holds the call: nothing watches a held call, and its path fails
// unnoticed. On resume the call takes up the failed path and recovers it as during the call: the
// gateway re-attaches it to a fresh far end, and the sound comes back.
TEST_F(QuickSilenceRecoveryOnSimulator, AHeldCallWhoseFarEndVanishedComesBackWithItsSoundOnResume)
{
    registerRecovering();
    const std::shared_ptr<Call> call = activeCall();
    ASSERT_FALSE(HasFailure());
    const std::shared_ptr<RTCPeerConnection> farBefore = farEnd(call);
    const std::shared_ptr<RTCPeerConnection> media = call->peer()->connection();

    call->hold();
    ASSERT_EQ(call->callState(), CallState::HELD());
    EXPECT_EQ(console.run("vanish"), "gateway: the far end of 1 call(s) vanished");
    ASSERT_TRUE(QTest::qWaitFor(
        [&media] { return media->connectionState() == RTCPeerConnectionState::Failed; }, 8000));
    advance(10.0);
    EXPECT_EQ(call->callState(), CallState::HELD()) << "nothing is watched while held";
    EXPECT_EQ(client->signalingHealthMonitor()->recoveryMode(), SignalingHealthMonitor::RecoveryMode::idle);

    call->unhold();
    EXPECT_TRUE(logged("Call:: Resumed with ICE failed and peer failed"));
    expectReconnectedWithItsSound(call, farBefore);
}

// A gateway that takes no connections: the call ends a minute after the recovery began, and when the
// line connects again later the gateway's re-offer of that call is refused with a BYE, unseen.
TEST_F(RecoveryOnSimulator, ARefusingGatewayEndsTheCallAfterAMinuteAndItNeverComesBack)
{
    registerRecovering();
    const std::shared_ptr<Call> call = activeCall();
    ASSERT_FALSE(HasFailure());
    const QString id = signallingId(call);

    gateway.setRefusing(true);
    gateway.dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !client->socket(); }, 3000));
    advance(3.0);
    EXPECT_EQ(call->callState(), CallState::RECONNECTING(CallState::Reason::networkSwitch));
    ASSERT_TRUE(QTest::qWaitFor([this] { return delegate->events.count("socketClosed") == 2; }, 3000))
        << "the reconnect is refused";
    advance(59.9);
    EXPECT_EQ(call->callState(), CallState::RECONNECTING(CallState::Reason::networkSwitch));
    advance(0.1);
    EXPECT_EQ(call->callState(), CallState::DONE());
    EXPECT_EQ(delegate->eventsStartingWith("clientFailed"),
        QStringList {"clientFailed Call failed: Call reconnection failed: The call could not be "
                     "reconnected within the configured timeout period after network disruption."});
    EXPECT_TRUE(client->calls().isEmpty());
    EXPECT_TRUE(call->peer()->isDisposed()) << "the microphone is let go";

    // The line connects again (the app retries): the gateway still holds the call and re-offers it.
    gateway.setRefusing(false);
    delegate->events.clear();
    registerRecovering();
    const QList<QJsonObject> byes = requests("zuzida_rtc.bye", 1);
    ASSERT_FALSE(byes.isEmpty());
    EXPECT_EQ(byes.first()["params"].toObject()["dialogParams"].toObject()["callID"], id);
    EXPECT_TRUE(QTest::qWaitFor([this] { return gateway.callIds().isEmpty(); }, 3000));
    QTest::qWait(300);
    EXPECT_TRUE(client->calls().isEmpty()) << "the ended call never comes back";
    EXPECT_TRUE(delegate->eventsStartingWith("callStateChanged").isEmpty());
}

// Twenty times in a row the gateway drops the client during a call and the call comes back with its
// sound; threads, file descriptors and memory stay where they were.
TEST_F(RecoveryOnSimulator, TwentyDropsInARowAreEachRecoveredAndLeaveNothingBehind)
{
    registerRecovering();
    std::shared_ptr<Call> call = activeCall();
    ASSERT_FALSE(HasFailure());
    const QString id = signallingId(call);
    const auto dropAndRecover = [this, &call, &id](int index) {
        SCOPED_TRACE(testing::Message() << "drop " << index);
        ASSERT_EQ(console.run("drop"), "gateway: connections dropped");
        ASSERT_TRUE(QTest::qWaitFor([this] { return !client->socket(); }, 3000));
        // The health check finds the socket gone and recovers the call.
        advance(3.0);
        const std::shared_ptr<Call> live = reattached(call);
        ASSERT_TRUE(live);
        ASSERT_EQ(signallingId(live), id);
        ASSERT_EQ(client->calls().size(), 1);
        ASSERT_TRUE(waitForLevel(*farEnd(live), kMinus30Dbfs, true)) << "the far end hears the app";
        call = live;
    };
    for (int i = 0; i < 5; ++i) {
        dropAndRecover(i);
        if (HasFatalFailure())
            return;
    }
    const ProcessUsage before = ProcessUsage::now();
    for (int i = 5; i < 25; ++i) {
        dropAndRecover(i);
        if (HasFatalFailure())
            return;
    }
    const ProcessUsage after = ProcessUsage::now();
    EXPECT_EQ(gateway.callIds(), QStringList {id});
    EXPECT_TRUE(delegate->eventsStartingWith("incomingCall").isEmpty());
    // A leak grows with the recoveries: twenty of them would add a thread, descriptor or megabyte each.
    expectNoGrowth(before, after, 8.0);
    call->hangup();
    EXPECT_TRUE(QTest::qWaitFor([this] { return gateway.callIds().isEmpty(); }, 2000));
}

} // namespace
} // namespace halyard::test
