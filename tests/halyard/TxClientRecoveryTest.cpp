// The voice client keeping its calls across losses, against the simulator's gateway with the scriptable
// engine, scripted network readings and virtual time: network switches and losses, the recovery
// reconnect and its 1.0 s re-login, the reconnect timeout, unexpected closes, and the health monitor's
// probe and re-attach over the real socket.
#include "TxClientFixture.h"

#include <Halyard/call/Peer.h>
#include <Halyard/client/SignalingHealthMonitor.h>
#include <Halyard/diagnostics/WebRTCStatsReporter.h>

using halyard::Call;
using halyard::CallState;
using halyard::NetworkMonitor;
using halyard::RTCIceConnectionState;
using halyard::RTCIceGatheringState;
using halyard::TxConfig;
using Mode = halyard::SignalingHealthMonitor::RecoveryMode;

namespace {

const NetworkMonitor::Path kWifi {true, true, false};
const NetworkMonitor::Path kCellular {true, false, true};
const NetworkMonitor::Path kNoNetwork {false, false, false};

const QString kReconnectFailed = QStringLiteral("clientFailed Call failed: Call reconnection failed: The "
                                                "call could not be reconnected within the configured "
                                                "timeout period after network disruption.");

QJsonObject attach(const QUuid& callId)
{
    return VoiceGateway::request(QStringLiteral("zuzida_rtc.attach"),
        {{"callID", RecordingTxDelegate::idText(callId)}, {"sdp", halyard::test::kAudioOffer},
            {"caller_id_number", "200"}});
}

struct RecoveryFixture : TxClientFixture {
    // A case of a table starts over with a new client, engine, clock and log, on the same gateway.
    void freshClient()
    {
        client.reset();
        capture.sink = std::make_shared<RecordingSink>();
        halyard::Logger::shared().setCustomLogger(capture.sink);
        delegate = std::make_shared<RecordingTxDelegate>();
        engine = std::make_shared<halyard::test::FakePeerConnectionFactory>();
        timers = std::make_shared<ManualTimerFactory>();
        makeClient();
    }
    TxConfig config(bool reconnectClient, double reconnectTimeout = 60.0)
    {
        halyard::TxConfigSettings recovering = settings();
        recovering.reconnectClient = reconnectClient;
        recovering.reconnectTimeout = reconnectTimeout;
        return TxConfig::withToken(tokens.issue("1001", 3600), recovering);
    }
    // Registers with `configuration` on Wi-Fi.
    void start(const TxConfig& configuration)
    {
        path->deliver(kWifi);
        connect(configuration);
        ASSERT_TRUE(QTest::qWaitFor([this]() { return client->isRegistered(); }, 5000));
    }
    // An offered call, answered: ACTIVE on the scriptable engine.
    std::shared_ptr<Call> activeCall(const QUuid& id)
    {
        push(invite(id));
        const std::shared_ptr<Call> call = delegate->offered.last();
        call->answer({}, false);
        EXPECT_EQ(call->callState(), CallState::ACTIVE());
        return call;
    }
    // Waits for the socket's closing event to reach the client.
    bool waitForLine(const QString& line)
    {
        return QTest::qWaitFor(
            [this, &line]() { return loggedMessages(*capture.sink).contains(line); }, 5000);
    }
    // The re-attached call's answer is complete: its ATTACH goes out and it turns ACTIVE.
    std::shared_ptr<Call> reattached(const QUuid& id)
    {
        push(attach(id));
        const std::shared_ptr<Call> call = client->getCall(id);
        if (call && call->peer())
            engine->lastConnection()->emitIceGatheringState(RTCIceGatheringState::Complete);
        return call;
    }
    QString id(const QUuid& callId) const { return RecordingTxDelegate::idText(callId); }
    // The recovery of `call` reconnects: the call waits RECONNECTING without its peer, the client logs
    // in again a second after the close, and the gateway re-attaches the call with a fresh peer.
    void expectReattachedWithAFreshPeer(
        const std::shared_ptr<Call>& call, const std::shared_ptr<halyard::test::FakePeerConnection>& media)
    {
        EXPECT_EQ(call->callState(), CallState::RECONNECTING(CallState::Reason::networkSwitch));
        EXPECT_TRUE(media->isClosed());
        ASSERT_TRUE(waitForLine("TxClient:: SocketDelegate  Reconnecting"));
        timers->advance(1.0);
        ASSERT_TRUE(QTest::qWaitFor([this]() { return client->isRegistered(); }, 5000));
        const std::shared_ptr<Call> live = reattached(call->callInfo()->callId);
        ASSERT_TRUE(live);
        EXPECT_NE(engine->lastConnection(), media);
        EXPECT_EQ(live->callState(), CallState::ACTIVE());
        EXPECT_EQ(client->signalingHealthMonitor()->recoveryMode(), Mode::idle);
    }
};

} // namespace

TEST_F(RecoveryFixture, ANetworkSwitchDuringACallLogsInAgainASecondAfterTheCloseAndTheCallIsReattached)
{
    start(config(true));
    const QUuid callId = QUuid::createUuid();
    const std::shared_ptr<Call> call = activeCall(callId);
    const std::shared_ptr<halyard::test::FakePeerConnection> media = engine->lastConnection();
    const QString sessionId = *client->getSessionId();
    delegate->events.clear();

    path->deliver(kCellular);
    EXPECT_EQ(delegate->events, QStringList {"callStateChanged RECONNECTING " + id(callId)});
    EXPECT_EQ(call->callState(), CallState::RECONNECTING(CallState::Reason::networkSwitch));
    EXPECT_TRUE(client->isReconnectTimeoutRunning());
    EXPECT_TRUE(media->isClosed()) << "the gateway re-attaches the call with a fresh peer";
    EXPECT_TRUE(call->peer()->isDisposed());
    EXPECT_EQ(client->signalingHealthMonitor()->recoveryMode(), Mode::reattaching);
    const QStringList lines = loggedMessages(*capture.sink);
    EXPECT_TRUE(lines.contains("Connected to Cellular"));
    EXPECT_TRUE(
        lines.contains("[CALL-RECOVERY] Network path changed; using required reconnect/reattach flow"));
    EXPECT_TRUE(lines.contains("Reconnect Called : Calls are active"));

    // The socket closes with a reconnect requested; the login follows 1.0 s after the closing event.
    ASSERT_TRUE(waitForLine("TxClient:: SocketDelegate  Reconnecting"));
    timers->advance(0.999);
    QCoreApplication::processEvents();
    EXPECT_EQ(gateway.requestsFromClients("login").size(), 1);
    timers->advance(0.001);
    ASSERT_TRUE(waitForRequests("login", 2));
    EXPECT_EQ(gateway.requestsFromClients("login").last()["params"].toObject()["sessid"], sessionId)
        << "the same session: the gateway knows the call";
    ASSERT_TRUE(QTest::qWaitFor([this]() { return client->isRegistered(); }, 5000));

    // The gateway re-attaches the call: a new Call under the same id, and the recovery is over.
    const std::shared_ptr<Call> live = reattached(callId);
    ASSERT_TRUE(live);
    EXPECT_NE(live, call);
    EXPECT_EQ(live->callState(), CallState::ACTIVE());
    EXPECT_EQ(client->calls().size(), 1);
    EXPECT_FALSE(client->isReconnectTimeoutRunning());
    EXPECT_EQ(client->signalingHealthMonitor()->recoveryMode(), Mode::idle);
    ASSERT_TRUE(waitForRequests("zuzida_rtc.attach", 1));
    EXPECT_EQ(
        delegate->eventsStartingWith("callStateChanged").last(), "callStateChanged ACTIVE " + id(callId));
    EXPECT_TRUE(delegate->eventsStartingWith("callEndedRemotely").isEmpty());
}

// After the login the gateway's voice SDK id goes into the URL of every new connection, as a query on
// an empty path. The request line must still carry an absolute path: the gateway, as strict as real
// ones, refuses "GET ?voice_sdk_id=… HTTP/1.1" with 400, and the call would never be re-attached.
TEST_F(RecoveryFixture, AReconnectCarriesTheVoiceSdkIdOnARequestLineAStrictGatewayTakes)
{
    start(config(true));
    ASSERT_EQ(gateway.requestTargets(), QStringList {"/"});
    const std::optional<QString> sdkId = client->voiceSdkId();
    ASSERT_TRUE(sdkId && !sdkId->isEmpty());
    // The gateway's INVITE carries the id too.
    const QUuid callId = QUuid::createUuid();
    QJsonObject offer = invite(callId);
    offer.insert("voice_sdk_id", *sdkId);
    push(offer);
    delegate->offered.last()->answer({}, false);

    path->deliver(kCellular);
    ASSERT_TRUE(waitForLine("TxClient:: SocketDelegate  Reconnecting"));
    timers->advance(1.0);
    ASSERT_TRUE(waitForRequests("login", 2))
        << "refused: " << gateway.refusedRequestLines().join(", ").toStdString();
    EXPECT_TRUE(gateway.refusedRequestLines().isEmpty());
    EXPECT_EQ(gateway.requestTargets().last(), "/?voice_sdk_id=" + *sdkId);
    // The URL the client keeps and prints is still the configured one, with the id as its query.
    ASSERT_TRUE(client->socket()->signalingServer());
    EXPECT_EQ(client->socket()->signalingServer()->query(), "voice_sdk_id=" + *sdkId);
    EXPECT_TRUE(client->socket()->signalingServer()->path().isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([this]() { return client->isRegistered(); }, 5000));
    const std::shared_ptr<Call> live = reattached(callId);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->callState(), CallState::ACTIVE());
    EXPECT_FALSE(client->isReconnectTimeoutRunning());
}

TEST_F(RecoveryFixture, WithReconnectionOffTheCallEndsWhenTheTimeoutRunsOut)
{
    start(config(false));
    const QUuid callId = QUuid::createUuid();
    const std::shared_ptr<Call> call = activeCall(callId);
    const std::shared_ptr<halyard::test::FakePeerConnection> media = engine->lastConnection();
    delegate->events.clear();

    path->deliver(kCellular);
    EXPECT_EQ(call->callState(), CallState::RECONNECTING(CallState::Reason::networkSwitch));
    EXPECT_TRUE(loggedMessages(*capture.sink).contains("TxClient:: Reconnect Disabled"));
    EXPECT_TRUE(client->socket()->isConnected()) << "nothing reconnects";
    EXPECT_FALSE(media->isClosed());

    timers->advance(59.999);
    EXPECT_EQ(call->callState(), CallState::RECONNECTING(CallState::Reason::networkSwitch));
    timers->advance(0.001);
    // The socket's own closing event may report the close a second time.
    delegate->events.removeAll("socketClosed");
    EXPECT_EQ(delegate->events,
        (QStringList {"callStateChanged RECONNECTING " + id(callId), "callStateChanged DONE " + id(callId),
            "callEndedRemotely " + id(callId) + " -", kReconnectFailed}));
    EXPECT_TRUE(loggedMessages(*capture.sink).contains("Reconnect TimeOut : after 60.0 secs"));
    EXPECT_TRUE(client->calls().isEmpty());
    EXPECT_EQ(client->gatewayState(), halyard::GatewayStates::NOREG);
    // The ended call lets go of the microphone and of its peer.
    EXPECT_TRUE(media->isClosed());
    EXPECT_TRUE(call->peer()->isDisposed());
}

TEST_F(RecoveryFixture, LosingTheNetworkDropsTheCallsAndTheNextNetworkReconnectsThem)
{
    struct Case {
        const char* name;
        bool withCall;
        QStringList events;
        bool timeoutRunning;
    };
    const QUuid callId = QUuid::createUuid();
    const Case cases[] = {
        {"with a call", true, {"callStateChanged DROPPED " + id(callId)}, true},
        {"without calls", false, {"socketClosed"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshClient();
        start(config(true));
        std::shared_ptr<Call> call = c.withCall ? activeCall(callId) : nullptr;
        delegate->events.clear();

        path->deliver(kNoNetwork);
        EXPECT_EQ(delegate->events, c.events);
        EXPECT_FALSE(client->socket()->isConnected()) << "marked, not closed";
        EXPECT_TRUE(loggedMessages(*capture.sink).contains("No network connection"));
        EXPECT_EQ(client->isReconnectTimeoutRunning(), c.timeoutRunning);
        if (call) {
            EXPECT_EQ(call->callState(), CallState::DROPPED(CallState::Reason::networkLost));
        }

        delegate->events.clear();
        path->deliver(kWifi);
        if (!call) {
            EXPECT_TRUE(delegate->events.isEmpty());
            continue;
        }
        EXPECT_EQ(delegate->events, QStringList {"callStateChanged RECONNECTING " + id(callId)});
        const qsizetype logins = gateway.requestsFromClients("login").size();
        ASSERT_TRUE(waitForLine("TxClient:: SocketDelegate  Reconnecting"));
        timers->advance(1.0);
        ASSERT_TRUE(waitForRequests("login", logins + 1));
    }
}

TEST_F(RecoveryFixture, ANetworkChangeWithoutCallsReconnectsOnlyToDeliverAPendingBye)
{
    struct Case {
        const char* name;
        bool byePending;
        bool registered;
        bool reconnects;
    };
    const Case cases[] = {
        {"nothing owed", false, true, false},
        {"a BYE owed, registered", true, true, true},
        {"a BYE owed, not registered", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshClient();
        start(config(true));
        if (c.byePending) {
            // Hung up while the socket was marked down: its BYE is owed.
            const std::shared_ptr<Call> call = activeCall(QUuid::createUuid());
            client->socket()->setConnected(false);
            call->hangup();
            client->socket()->setConnected(true);
        }
        if (!c.registered)
            client->disconnect();
        const qsizetype logins = gateway.requestsFromClients("login").size();

        path->deliver(kCellular);
        EXPECT_EQ(loggedMessages(*capture.sink).contains("TxClient:: Reconnecting to deliver pending BYE"),
            c.reconnects);
        timers->advance(1.0);
        if (c.reconnects) {
            ASSERT_TRUE(waitForLine("TxClient:: SocketDelegate  Reconnecting"));
            timers->advance(1.0);
            ASSERT_TRUE(waitForRequests("login", logins + 1));
            ASSERT_TRUE(waitForRequests("zuzida_rtc.bye", 1)) << "the BYE goes out after the new login";
            EXPECT_TRUE(
                loggedMessages(*capture.sink).filter("TxClient:: Sending BYE for locally ended call").size()
                == 1);
        } else {
            QTest::qWait(50);
            EXPECT_EQ(gateway.requestsFromClients("login").size(), logins);
        }
    }
}

TEST_F(RecoveryFixture, TheReconnectTimeoutCountsFromItsLatestStart)
{
    struct Case {
        const char* name;
        double timeout;
        double secondStartAfter; // a second recovery reconnect; negative: none
        double firesAfter; // from the first start
    };
    const Case cases[] = {
        {"two reconnects 10 s apart", 60, 10, 70},
        {"one reconnect", 60, -1, 60},
        {"a timeout of 0 fires at once", 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshClient();
        start(config(false, c.timeout));
        activeCall(QUuid::createUuid());
        client->reconnect(false);
        if (c.secondStartAfter >= 0) {
            timers->advance(c.secondStartAfter);
            client->reconnect(false);
        }
        const double remaining = c.firesAfter - std::max(0.0, c.secondStartAfter);
        if (remaining > 0) {
            timers->advance(remaining - 0.001);
            EXPECT_TRUE(delegate->eventsStartingWith("clientFailed").isEmpty());
            timers->advance(0.001);
        } else {
            timers->advance(0);
        }
        EXPECT_EQ(delegate->eventsStartingWith("clientFailed"), QStringList {kReconnectFailed});
    }
}

TEST_F(RecoveryFixture, AnUnexpectedCloseIsReportedOnceWithANewSessionIdAndNoReconnect)
{
    start(config(true));
    const QString sessionId = *client->getSessionId();
    delegate->events.clear();

    // The gateway's end of the connection goes away.
    gateway.dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !client->socket(); }, 5000));
    timers->advance(30);
    QTest::qWait(50);
    EXPECT_EQ(delegate->events, QStringList {"socketClosed"});
    EXPECT_NE(client->getSessionId(), sessionId);
    EXPECT_EQ(gateway.requestsFromClients("login").size(), 1);
}

TEST_F(RecoveryFixture, TheHealthCheckProbesTheGatewayAndAnAnswerKeepsTheCall)
{
    start(config(true));
    // The gateway names its voice SDK id on every message; the probe carries the last one.
    QJsonObject offer = invite(QUuid::createUuid());
    offer.insert("voice_sdk_id", "sdk-7");
    push(offer);
    const std::shared_ptr<Call> call = delegate->offered.last();
    call->answer({}, false);

    // Nothing comes from the gateway for 21 s: the health check probes it over the socket.
    timers->advance(21);
    ASSERT_TRUE(waitForRequests("zuzida_rtc.ping", 1));
    const QJsonObject probe = gateway.requestsFromClients("zuzida_rtc.ping").first();
    EXPECT_EQ(probe["params"].toObject(), (QJsonObject {{"voice_sdk_id", "sdk-7"}}));
    ASSERT_TRUE(QTest::qWaitFor(
        [this]() { return client->signalingHealthMonitor()->recoveryMode() == Mode::idle; }, 5000));
    EXPECT_TRUE(loggedMessages(*capture.sink).contains("[CALL-RECOVERY] Signaling health probe succeeded"));
    EXPECT_EQ(call->callState(), CallState::ACTIVE());
}

TEST_F(RecoveryFixture, OnAnEngineThatCannotRestartIceAMediaFailureEndsInAReattachWithAFreshPeer)
{
    start(config(true));
    const QUuid callId = QUuid::createUuid();
    const std::shared_ptr<Call> call = activeCall(callId);
    const std::shared_ptr<halyard::test::FakePeerConnection> media = engine->lastConnection();
    ASSERT_FALSE(media->supportsIceRestart());

    // Signalling is fresh (the INVITE just came), so the recovery tries an ICE restart first.
    media->emitIceConnectionState(RTCIceConnectionState::Checking);
    media->emitIceConnectionState(RTCIceConnectionState::Connected);
    media->emitIceConnectionState(RTCIceConnectionState::Failed);
    EXPECT_EQ(client->signalingHealthMonitor()->recoveryMode(), Mode::iceRestarting);
    timers->advance(0);
    const QStringList lines = loggedMessages(*capture.sink);
    EXPECT_TRUE(lines.contains("[CALL-RECOVERY] ice_failed with signaling available; starting ICE restart"));
    EXPECT_TRUE(lines.filter("[CALL-RECOVERY] ICE restart failed: ICE restart is not supported").size() == 1);
    expectReattachedWithAFreshPeer(call, media);
}

// The far end vanishes while the call is held: the path fails unwatched and the call stays HELD. On
// resume the call takes up the failed path and the client recovers it as during the call: the engine
// cannot restart ICE, so the gateway re-attaches the call with a fresh peer.
TEST_F(RecoveryFixture, AHeldCallWhosePathFailedMeanwhileIsRecoveredOnResume)
{
    start(config(true));
    const QUuid callId = QUuid::createUuid();
    const std::shared_ptr<Call> call = activeCall(callId);
    const std::shared_ptr<halyard::test::FakePeerConnection> media = engine->lastConnection();
    media->emitIceConnectionState(RTCIceConnectionState::Checking);
    media->emitIceConnectionState(RTCIceConnectionState::Connected);
    call->hold();
    ASSERT_EQ(call->callState(), CallState::HELD());

    media->emitIceConnectionState(RTCIceConnectionState::Disconnected);
    media->emitConnectionState(halyard::RTCPeerConnectionState::Disconnected);
    timers->advance(30);
    media->emitIceConnectionState(RTCIceConnectionState::Failed);
    media->emitConnectionState(halyard::RTCPeerConnectionState::Failed);
    timers->advance(30);
    EXPECT_EQ(call->callState(), CallState::HELD()) << "nothing is watched while held";
    EXPECT_EQ(client->signalingHealthMonitor()->recoveryMode(), Mode::idle);

    // The signalling was quiet during the hold: the recovery probes it first, then tries an ICE restart.
    call->unhold();
    EXPECT_TRUE(loggedMessages(*capture.sink).contains("Call:: Resumed with ICE failed and peer failed"));
    EXPECT_EQ(client->signalingHealthMonitor()->recoveryMode(), Mode::probing);
    ASSERT_TRUE(waitForLine("[CALL-RECOVERY] Signaling health probe succeeded"));
    timers->advance(0);
    EXPECT_EQ(loggedMessages(*capture.sink)
                  .filter("[CALL-RECOVERY] ICE restart failed: ICE restart is not supported")
                  .size(),
        1);
    expectReattachedWithAFreshPeer(call, media);
}

// The recovery of a failed media path asks how the path ran: one over a VPN without a relay is
// replaced by a relay-only one; a relay over a VPN, or a direct path over Wi-Fi, is replaced as it was.
TEST_F(RecoveryFixture, AMediaFailureOnADirectPathOverAVpnReattachesTheCallWithRelayOnly)
{
    struct Case {
        const char* name;
        const char* networkType;
        const char* candidateType;
        bool relay;
    };
    for (const Case& c : {Case {"vpn host", "vpn", "host", true}, Case {"vpn relay", "vpn", "relay", false},
             Case {"wifi host", "wifi", "host", false}}) {
        SCOPED_TRACE(c.name);
        freshClient();
        start(config(true));
        const QUuid callId = QUuid::createUuid();
        activeCall(callId);
        const std::shared_ptr<halyard::test::FakePeerConnection> media = engine->lastConnection();
        halyard::RTCStatisticsReport report;
        report.statistics.insert(
            "T01", halyard::RTCStatistics {"T01", "transport", 0, {{"selectedCandidatePairId", "CP1"}}});
        report.statistics.insert(
            "CP1", halyard::RTCStatistics {"CP1", "candidate-pair", 0, {{"localCandidateId", "L1"}}});
        report.statistics.insert("L1",
            halyard::RTCStatistics {"L1", "local-candidate", 0,
                {{"networkType", c.networkType}, {"candidateType", c.candidateType}}});
        media->statisticsReport = report;

        media->emitIceConnectionState(RTCIceConnectionState::Checking);
        media->emitIceConnectionState(RTCIceConnectionState::Connected);
        media->emitIceConnectionState(RTCIceConnectionState::Failed);
        timers->advance(0);
        ASSERT_TRUE(waitForLine("TxClient:: SocketDelegate  Reconnecting"));
        EXPECT_EQ(media->statisticsRequests, 1);
        EXPECT_EQ(loggedMessages(*capture.sink)
                      .contains("[CALL-RECOVERY] Failed VPN direct path; forcing relay for replacement call"),
            c.relay);
        timers->advance(1.0);
        ASSERT_TRUE(QTest::qWaitFor([this]() { return client->isRegistered(); }, 5000));
        ASSERT_TRUE(reattached(callId));
        EXPECT_EQ(engine->lastConnection()->configuration().iceTransportPolicy
                == halyard::RTCIceTransportPolicy::Relay,
            c.relay);
        EXPECT_FALSE(client->forceRelayForNextRecoveredCall());
    }
}

TEST_F(RecoveryFixture, ARelayRecoveryForcesRelayOnTheNextReattachedCallOnly)
{
    start(config(true));
    const QUuid callId = QUuid::createUuid();
    activeCall(callId);
    client->reconnect(true);
    EXPECT_TRUE(client->forceRelayForNextRecoveredCall());
    ASSERT_TRUE(waitForLine("TxClient:: SocketDelegate  Reconnecting"));
    timers->advance(1.0);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return client->isRegistered(); }, 5000));

    reattached(callId);
    EXPECT_EQ(
        engine->lastConnection()->configuration().iceTransportPolicy, halyard::RTCIceTransportPolicy::Relay);
    EXPECT_FALSE(client->forceRelayForNextRecoveredCall());
    reattached(callId);
    EXPECT_NE(
        engine->lastConnection()->configuration().iceTransportPolicy, halyard::RTCIceTransportPolicy::Relay);
}

TEST_F(RecoveryFixture, AReattachedCallKeepsTheMuteOfTheCallItReplaces)
{
    for (const bool muted : {true, false}) {
        SCOPED_TRACE(muted ? "muted" : "not muted");
        freshClient();
        start(config(true));
        const QUuid callId = QUuid::createUuid();
        const std::shared_ptr<Call> call = activeCall(callId);
        call->peer()->muteUnmuteAudio(muted);
        path->deliver(kCellular);
        ASSERT_TRUE(waitForLine("TxClient:: SocketDelegate  Reconnecting"));
        timers->advance(1.0);
        ASSERT_TRUE(QTest::qWaitFor([this]() { return client->isRegistered(); }, 5000));

        // The new peer's answer waits: the microphone's state is settled before any negotiation.
        engine->onConnectionCreated = [](halyard::test::FakePeerConnection& connection) {
            connection.completion = halyard::test::FakePeerConnection::Completion::Manual;
        };
        push(attach(callId));
        const std::shared_ptr<Call> live = client->getCall(callId);
        ASSERT_NE(live, call);
        const std::shared_ptr<halyard::test::FakeAudioTrack> track = engine->tracks.last();
        EXPECT_EQ(engine->lastConnection()->answerConstraints.size(), 1);
        EXPECT_EQ(track->isEnabled(), !muted);
        // Enabled only by the peer's creation, before anything was negotiated.
        EXPECT_EQ(track->enabledHistory, muted ? (QList<bool> {true, false}) : QList<bool> {true});
        engine->lastConnection()->completeAll();
        engine->lastConnection()->emitIceGatheringState(RTCIceGatheringState::Complete);
        EXPECT_EQ(live->callState(), CallState::ACTIVE());
        EXPECT_EQ(live->isMuted(), muted);
    }
}

TEST_F(RecoveryFixture, AGatewayThatRefusesConnectionsEndsTheCallWhenTheTimeoutRunsOut)
{
    start(config(true));
    const QUuid callId = QUuid::createUuid();
    const std::shared_ptr<Call> call = activeCall(callId);
    delegate->events.clear();

    // The gateway goes away and takes no new connection: the close is unexpected, no reconnect.
    gateway.setRefusing(true);
    gateway.dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !client->socket(); }, 5000));
    EXPECT_EQ(delegate->events, QStringList {"socketClosed"});
    EXPECT_EQ(call->callState(), CallState::ACTIVE());

    // The health check finds the socket gone: the recovery reconnects at once, and is refused.
    timers->advance(3.0);
    EXPECT_TRUE(loggedMessages(*capture.sink)
                    .contains("[CALL-RECOVERY] Signaling socket is unavailable during an active call"));
    EXPECT_EQ(call->callState(), CallState::RECONNECTING(CallState::Reason::networkSwitch));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return delegate->events.count("socketClosed") == 2; }, 5000));
    EXPECT_TRUE(loggedMessages(*capture.sink).contains("TxClient:: SocketDelegate onSocketError()"));

    timers->advance(59.999);
    EXPECT_TRUE(delegate->eventsStartingWith("clientFailed").isEmpty());
    timers->advance(0.001);
    EXPECT_EQ(call->callState(), CallState::DONE());
    EXPECT_EQ(delegate->eventsStartingWith("clientFailed"), QStringList {kReconnectFailed});
    EXPECT_TRUE(client->calls().isEmpty());
}

TEST_F(RecoveryFixture, ASilentGatewayIsProbedThenLeftForANewConnection)
{
    start(config(true));
    const QUuid callId = QUuid::createUuid();
    const std::shared_ptr<Call> call = activeCall(callId);
    const qsizetype logins = gateway.requestsFromClients("login").size();

    gateway.setSilent(true);
    timers->advance(21.0);
    ASSERT_TRUE(waitForRequests("zuzida_rtc.ping", 1));
    QTest::qWait(50);
    EXPECT_EQ(client->signalingHealthMonitor()->recoveryMode(), Mode::probing);
    timers->advance(5.0);
    EXPECT_TRUE(loggedMessages(*capture.sink)
                    .contains("[CALL-RECOVERY] Signaling health probe timed out after 5.0s"));
    EXPECT_EQ(call->callState(), CallState::RECONNECTING(CallState::Reason::networkSwitch));

    // The old connection closes with a reconnect; the gateway speaks again on the new one.
    ASSERT_TRUE(waitForLine("TxClient:: SocketDelegate  Reconnecting"));
    gateway.setSilent(false);
    timers->advance(1.0);
    ASSERT_TRUE(waitForRequests("login", logins + 1));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return client->isRegistered(); }, 5000));
    const std::shared_ptr<Call> live = reattached(callId);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->callState(), CallState::ACTIVE());
    EXPECT_EQ(client->signalingHealthMonitor()->recoveryMode(), Mode::idle);
}

TEST_F(RecoveryFixture, ADisconnectCancelsAReconnectStillPending)
{
    start(config(true));
    activeCall(QUuid::createUuid());
    const qsizetype logins = gateway.requestsFromClients("login").size();
    client->reconnect(false);
    ASSERT_TRUE(waitForLine("TxClient:: SocketDelegate  Reconnecting"));

    // The app stops the line between the close and the reconnect: nothing logs in again.
    client->disconnect();
    timers->advance(5.0);
    QTest::qWait(100);
    EXPECT_EQ(gateway.requestsFromClients("login").size(), logins);
    EXPECT_FALSE(client->isConnected());
}

TEST_F(RecoveryFixture, TheRecoveryEndsTheDebugReportOfTheCallItReconnects)
{
    halyard::TxConfigSettings debugging = settings();
    debugging.reconnectClient = true;
    debugging.debug = true;
    start(TxConfig::withToken(tokens.issue("1001", 3600), debugging));
    const std::shared_ptr<Call> call = activeCall(QUuid::createUuid());
    ASSERT_TRUE(call->statsReporter());
    ASSERT_TRUE(call->statsReporter()->onStatsFrame);

    client->reconnect(false);
    EXPECT_FALSE(call->statsReporter()->onStatsFrame) << "disposed with the peer";
    EXPECT_TRUE(call->peer()->isDisposed());
}

TEST_F(RecoveryFixture, AReconnectRefusedIsTriedAgainWithABackoffUntilTheGatewayTakesItAndTheCallIsKept)
{
    start(config(true));
    const QUuid callId = QUuid::createUuid();
    const std::shared_ptr<Call> call = activeCall(callId);
    const auto closes = [this]() { return delegate->events.count("socketClosed"); };

    gateway.setRefusing(true);
    gateway.dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !client->socket(); }, 5000));
    // The health check finds the socket gone; the recovery's connection is refused.
    timers->advance(3.0);
    ASSERT_TRUE(QTest::qWaitFor([&closes]() { return closes() == 2; }, 5000));

    // Each refusal is tried again, after 1, 2, 4, then 8 s.
    for (const double delay : {1.0, 2.0, 4.0, 8.0, 8.0}) {
        SCOPED_TRACE(delay);
        const qsizetype before = closes();
        timers->advance(delay - 0.001);
        QTest::qWait(50);
        EXPECT_EQ(closes(), before) << "not yet";
        timers->advance(0.001);
        ASSERT_TRUE(QTest::qWaitFor([&closes, before]() { return closes() == before + 1; }, 5000));
    }
    EXPECT_EQ(call->callState(), CallState::RECONNECTING(CallState::Reason::networkSwitch));

    // The gateway is back 26 s into the outage: the next try logs in and the call is re-attached.
    gateway.setRefusing(false);
    timers->advance(8.0);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return client->isRegistered(); }, 5000));
    const std::shared_ptr<Call> live = reattached(callId);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->callState(), CallState::ACTIVE());
    EXPECT_FALSE(client->isReconnectTimeoutRunning());
    EXPECT_TRUE(delegate->eventsStartingWith("clientFailed").isEmpty());
    EXPECT_FALSE(delegate->events.contains("callStateChanged DONE " + id(callId)));

    // The window is closed: a later loss without calls to recover is the app's to handle.
    const qsizetype logins = gateway.requestsFromClients("login").size();
    live->hangup();
    gateway.dropConnections();
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !client->socket(); }, 5000));
    timers->advance(60.0);
    QTest::qWait(100);
    EXPECT_EQ(gateway.requestsFromClients("login").size(), logins);
}

TEST_F(RecoveryFixture, TheTriesOfARefusedReconnectEndWithTheCallsTheyWereFor)
{
    struct Case {
        const char* name;
        // Seconds into the outage, and how the calls end then.
        double after;
        bool hangUp; // else the reconnect timeout ends them
    };
    const Case cases[] = {
        {"the user hangs up", 10.0, true},
        {"the reconnect timeout runs out", 63.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshClient();
        start(config(true));
        const std::shared_ptr<Call> call = activeCall(QUuid::createUuid());
        gateway.setRefusing(true);
        gateway.dropConnections();
        ASSERT_TRUE(QTest::qWaitFor([this]() { return !client->socket(); }, 5000));
        for (double at = 0; at < c.after; at += 0.5) {
            timers->advance(0.5);
            QCoreApplication::processEvents();
        }
        if (c.hangUp)
            call->hangup();
        ASSERT_EQ(call->callState(), CallState::DONE());

        QTest::qWait(100);
        const qsizetype closes = delegate->events.count("socketClosed");
        timers->advance(60.0);
        QTest::qWait(100);
        EXPECT_EQ(delegate->events.count("socketClosed"), closes) << "no further connection";
        gateway.setRefusing(false);
    }
}
