// A call's live diagnostics on the scriptable engine, in virtual time: its debug report on the
// simulated gateway, its quality frames, the timing of its set-up and the shared call-setup benchmark.
#include "CallFixture.h"
#include "CallReportBench.h"
#include "EngineTestPeer.h"
#include "ReportPrinters.h"
#include "TimingBreakdown.h"
#include "TxClientFixture.h"

#include <Halyard/call/Peer.h>
#include <Halyard/diagnostics/CallTimingBenchmark.h>
#include <Halyard/diagnostics/WebRTCStatsReporter.h>
#include <Halyard/diagnostics/ZuzidaCallReportCollector.h>
#include <Halyard/diagnostics/ZuzidaCallTimingRecorder.h>

#include "StatsFixture.h"

using halyard::Call;
using halyard::CallState;
using halyard::CallTimingBenchmark;
using halyard::CallTimingMilestone;
using halyard::RTCIceConnectionState;
using halyard::RTCIceGatheringState;
using halyard::RTCPeerConnectionState;
using halyard::ZuzidaCallTimingRecorder;

namespace {

// The report's peerId is expected as this id without braces and in upper case.
const QUuid kCallId("0b7d3c1e-5a2f-4e8b-9c6d-1f2e3a4b5c6d");
// Placed calls are made with an empty remote SDP; answered and re-attached calls use this offer.
const QString kOffer = "v=0\r\no=- 7 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 RTP/AVP 9\r\n";

// Runs a real socket to a VoiceGateway, with a scriptable engine and virtual time.
struct LiveDiagnosticsFixture : ::testing::Test {
    void SetUp() override
    {
        // The benchmark is a shared singleton. It is reset on both sides of each test so one run
        // never leaks into another.
        CallTimingBenchmark::shared().reset();
        // Port 0 lets the system pick a free port; url() reports the one chosen.
        ASSERT_TRUE(gateway.listen(0));
        socket->connect(gateway.url());
        ASSERT_TRUE(QTest::qWaitFor([this]() { return socket->isConnected(); }, 5000));
    }
    void TearDown() override { CallTimingBenchmark::shared().reset(); }

    // Fills the fixture's `parameters` member, so fields a test set beforehand (debug,
    // enableCallReports, useTrickleIce) carry through. The same ManualTimerFactory serves as
    // timers and clock, so timestamps follow virtual time.
    std::shared_ptr<Call> makeCall(bool isAttach = false, const QString& remoteSdp = kOffer)
    {
        parameters.callId = kCallId;
        parameters.remoteSdp = remoteSdp;
        parameters.sessionId = "session-9";
        parameters.socket = socket;
        parameters.isAttach = isAttach;
        parameters.environment.engine = engine;
        parameters.environment.timers = timers;
        parameters.environment.clock = timers;
        parameters.environment.toneOutput = halyard::AudioPlayer::Output::Discard;
        return Call::create(parameters);
    }
    // Dials out with the given quality-metrics flag, then records the connection that newCall just
    // made. It must run before a test touches `connection`.
    void placeCall(Call& call, bool qualityMetrics)
    {
        call.newCall("Front desk", "+15550100", "201", std::nullopt, {}, std::nullopt, qualityMetrics);
        connection = engine->lastConnection();
    }
    // The debug-report frames once `count` have come (or after 5 s).
    QList<QJsonObject> frames(qsizetype count)
    {
        (void)QTest::qWaitFor([this, count]() { return gateway.debugReports().size() >= count; }, 5000);
        // The wait's result is ignored; callers check the count themselves.
        return gateway.debugReports();
    }
    // Each frame becomes its type after the first 13 characters, a space, then the data's event. A
    // frame with no event yields a trailing space, as "start ", and a stats frame gives "data
    // stats".
    QStringList events(const QList<QJsonObject>& frames) const
    {
        QStringList found;
        for (const QJsonObject& frame : frames)
            found.append(frame.value("type").toString().mid(13) + ' '
                + frame.value("debug_report_data").toObject().value("event").toString());
        return found;
    }
    QStringList messages() const { return loggedMessages(*capture.sink); }

    // Captures messages from info level up.
    LogCapture capture {halyard::LogLevel::info};
    VoiceTokenBook tokens;
    VoiceGateway gateway {tokens};
    std::shared_ptr<halyard::Socket> socket = halyard::Socket::create();
    std::shared_ptr<halyard::test::FakePeerConnectionFactory> engine
        = std::make_shared<halyard::test::FakePeerConnectionFactory>();
    std::shared_ptr<ManualTimerFactory> timers = std::make_shared<ManualTimerFactory>();
    // Stays empty until placeCall, or a test, assigns the engine's latest connection.
    std::shared_ptr<halyard::test::FakePeerConnection> connection;
    Call::Parameters parameters;
};

TEST_F(LiveDiagnosticsFixture, APlacedCallReportsOnItsSocketUntilItEnds)
{
    // Both switches are set, so the report travels on the call's socket.
    parameters.debug = true;
    parameters.sendWebRTCStatsViaSocket = true;
    const std::shared_ptr<Call> call = makeCall(false, QString());
    placeCall(*call, false);
    ASSERT_TRUE(call->statsReporter());
    timers->advance(0.2);
    // After 0.2 virtual seconds the start frame, a first stats frame and addConnection have
    // arrived.
    ASSERT_EQ(frames(3).size(), 3);

    // The call's states reach the report: recovering pauses it, ACTIVE resumes it.
    call->updateCallState(CallState::RECONNECTING(CallState::Reason::networkSwitch));
    EXPECT_TRUE(call->statsReporter()->isReportingPaused());
    timers->advance(2.0);
    call->updateCallState(CallState::ACTIVE());
    EXPECT_FALSE(call->statsReporter()->isReportingPaused());
    timers->advance(0.2);
    call->endCall(std::nullopt);
    timers->advance(2.0);

    frames(5);
    // The extra wait lets any surplus frame arrive, so the exact list check catches extras.
    QTest::qWait(50);
    const QList<QJsonObject> sent = gateway.debugReports();
    EXPECT_EQ(
        events(sent), (QStringList {"start ", "data stats", "data addConnection", "data stats", "stop "}));
    for (const QJsonObject& frame : sent)
        EXPECT_EQ(
            frame.value("debug_report_id"), call->statsReporter()->reportId().toString(QUuid::WithoutBraces));
    // sent[1] is the first stats frame.
    EXPECT_EQ(sent[1].value("debug_report_data").toObject().value("peerId"),
        kCallId.toString(QUuid::WithoutBraces).toUpper())
        << "the call's id is the report's peer";
}

TEST_F(LiveDiagnosticsFixture, AReAttachedCallGoesOnUnderTheSameReportId)
{
    parameters.debug = true;
    parameters.sendWebRTCStatsViaSocket = true;
    const std::shared_ptr<Call> call = makeCall(true);
    call->setCallOptions(halyard::TxCallOptions {});
    // The first re-attach, with no peer, creates the reporter.
    call->acceptReAttach(nullptr, {}, false);
    ASSERT_TRUE(call->statsReporter());
    const QUuid reportId = call->statsReporter()->reportId();
    const std::shared_ptr<halyard::WebRTCStatsReporter> first = call->statsReporter();

    // Re-attaching with the existing peer swaps in a new reporter object but keeps the report id.
    // The frames are start, stop and start, all under one id.
    call->acceptReAttach(call->peer(), {}, false);
    EXPECT_NE(call->statsReporter(), first);
    EXPECT_EQ(call->statsReporter()->reportId(), reportId);
    const QList<QJsonObject> sent = frames(3);
    EXPECT_EQ(events(sent), (QStringList {"start ", "stop ", "start "}));
    for (const QJsonObject& frame : sent)
        EXPECT_EQ(frame.value("debug_report_id"), reportId.toString(QUuid::WithoutBraces));
}

TEST_F(LiveDiagnosticsFixture, QualityFramesReachTheCallsHookWithoutADebugReport)
{
    const std::shared_ptr<Call> call = makeCall(false, QString());
    QList<halyard::CallQualityMetrics> received;
    call->onCallQualityChange
        = [&received](const halyard::CallQualityMetrics& metrics) { received.append(metrics); };
    placeCall(*call, true);
    // Gives the reporter recorded statistics to rate.
    connection->statisticsReport = capturedStatistics();
    // One virtual second yields six metrics, the last rated excellent. No debug report is sent,
    // since debug is off.
    timers->advance(1.0);
    EXPECT_EQ(received.size(), 6);
    EXPECT_EQ(received.last().quality, halyard::CallQuality::excellent);
    QTest::qWait(50);
    EXPECT_TRUE(gateway.debugReports().isEmpty());

    call->endCall(std::nullopt);
    timers->advance(1.0);
    // Another second after the end adds none.
    EXPECT_EQ(received.size(), 6) << "the ended call's reporter is disposed";
}

TEST_F(LiveDiagnosticsFixture, APlacedCallTimesItsSetUpFromStartToTheSecureMediaChannel)
{
    // Turns on the timing recorder and the call-report collector for this call.
    parameters.enableCallReports = true;
    const std::shared_ptr<Call> call = makeCall(false, QString());
    placeCall(*call, false);
    ASSERT_TRUE(call->timingRecorder());
    EXPECT_EQ(call->timingRecorder()->direction(), ZuzidaCallTimingRecorder::Direction::outbound);
    // The breakdown lands in the call report's log, as info entries.
    const auto breakdownInReport = [&call]() {
        QStringList lines;
        for (const halyard::LogEntry& entry : call->callReportCollector()->capturedLogs()) {
            if (entry.message.startsWith("[CallTimings]")) {
                EXPECT_EQ(entry.level, "info");
                lines.append(entry.message);
            }
        }
        return lines;
    };

    // Hands the call a gateway request both as a decoded message and as its compact text. A
    // throwaway RecordingClient acts as the protocol.
    const auto gatewaySends = [&call](const QString& method, const QJsonObject& params) {
        const QJsonObject frame = VoiceGateway::request(method, params);
        const auto client = std::make_shared<halyard::test::RecordingClient>();
        call->handleVertoMessage(halyard::test::received(frame),
            QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)), *client);
    };
    const QString id = kCallId.toString(QUuid::WithoutBraces);
    const QString answer = "v=0\r\no=- 8 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 RTP/AVP 9\r\n";

    // Gathering started, one host candidate and completion produce the three gathering rows of the
    // breakdown.
    connection->emitIceGatheringState(RTCIceGatheringState::Gathering);
    connection->emitCandidate(
        {"candidate:1 1 udp 2122260223 192.168.1.20 51000 typ host", 0, "0", std::nullopt});
    connection->emitIceGatheringState(RTCIceGatheringState::Complete);
    // Ringing, early media and answer arrive in that order; each adds its own row.
    gatewaySends("zuzida_rtc.ringing", {{"callID", id}});
    gatewaySends("zuzida_rtc.media", {{"callID", id}, {"sdp", answer}});
    gatewaySends("zuzida_rtc.answer", {{"callID", id}, {"sdp", answer}});
    EXPECT_EQ(call->callState(), CallState::ACTIVE());
    EXPECT_TRUE(CallTimingBenchmark::shared().isActive()) << "the far end's answer starts an outbound run";
    connection->emitIceConnectionState(RTCIceConnectionState::Connected);
    // An ICE connection alone emits no breakdown. It comes only once the peer connection reaches
    // Connected, whose DTLS row ends the list.
    EXPECT_TRUE(breakdownInReport().isEmpty());
    connection->emitConnectionState(RTCPeerConnectionState::Connected);

    const QStringList breakdown = breakdownInReport();
    ASSERT_FALSE(breakdown.isEmpty());
    EXPECT_TRUE(breakdown.first().startsWith("[CallTimings][outbound][standard] "));
    EXPECT_EQ(breakdownLabels(breakdown),
        (QStringList {"Call Start", "Peer object created", "Media devices acquired", "Peer setup complete",
            "SDP negotiation started", "SDP offer generated", "Local description applied",
            "ICE candidate gathering started", "First ICE candidate found", "All ICE candidates gathered",
            "SDP sent to server", "Remote side ringing", "Early media received from server",
            "Remote SDP received", "Call answered by remote side", "Remote description applied",
            "Call is active", "ICE connection established", "Secure media channel established (DTLS)"}))
        << "the call's recorder runs on the machine's steady clock: the rows follow the marks";

    // Keeps the text between the first pair of single quotes in each mark line. Only marks from
    // the answer on appear, since the answer started the run.
    QStringList stamped;
    for (const QString& line : loggedMessagesContaining(*capture.sink, "CallTimingBenchmark:: Marked '"))
        stamped.append(line.section('\'', 1, 1));
    EXPECT_EQ(stamped,
        (QStringList {
            "answer_sdp_received", "remote_description_set", "ice_state_connected", "peer_state_connected"}));
    EXPECT_EQ(
        loggedMessagesContaining(*capture.sink, "OUTBOUND CALL CONNECTION BENCHMARK RESULTS").size(), 1);
}

TEST_F(LiveDiagnosticsFixture, AnAnsweredCallRunsTheBenchmarkFromTheAnswerToTheConnection)
{
    parameters.enableCallReports = true;
    // Trickle ICE shows as "[trickle]" in the breakdown's header.
    parameters.useTrickleIce = true;
    const std::shared_ptr<Call> call = makeCall();
    call->setCallOptions(halyard::TxCallOptions {});
    // Set up by hand, as the voice client does for an INVITE with an SDP.
    call->setupTimingRecorder(ZuzidaCallTimingRecorder::Direction::inbound);
    QStringList breakdown;
    call->timingRecorder()->onCallTimingsReady
        = [&breakdown](const QStringList& lines) { breakdown = lines; };

    // Answering makes the connection, so it is fetched only afterwards.
    call->answer({}, false);
    connection = engine->lastConnection();
    connection->emitConnectionState(RTCPeerConnectionState::Connected);
    EXPECT_FALSE(CallTimingBenchmark::shared().isActive()) << "connected ends the run";
    call->endCall(std::nullopt);

    QStringList benchmark;
    // Keeps each benchmark message's first line, up to its second single quote. "Marked 'x' ..."
    // becomes "Marked 'x", and a line without quotes stays whole. The bare prefix entry is a
    // message whose first line holds nothing else.
    for (const QString& line : messages()) {
        if (line.startsWith("CallTimingBenchmark:: "))
            benchmark.append(line.section('\n', 0, 0).section('\'', 0, 1));
    }
    // Drops any benchmark lines logged before this run started.
    EXPECT_EQ(benchmark.mid(benchmark.indexOf("CallTimingBenchmark:: Started INBOUND call benchmarking")),
        (QStringList {"CallTimingBenchmark:: Started INBOUND call benchmarking",
            "CallTimingBenchmark:: Marked 'accept_call_started",
            "CallTimingBenchmark:: Marked 'answer_sdp_sent",
            "CallTimingBenchmark:: Marked 'peer_state_connected",
            "CallTimingBenchmark:: ", "CallTimingBenchmark:: Reset benchmark state"}));
    ASSERT_FALSE(breakdown.isEmpty()) << "the answer made the call ACTIVE";
    EXPECT_TRUE(breakdown.first().startsWith("[CallTimings][inbound][trickle] "));
    EXPECT_TRUE(breakdownLabels(breakdown).contains("Answer initiated"));
    EXPECT_TRUE(breakdownLabels(breakdown).contains("Remote description applied"));
}

TEST_F(LiveDiagnosticsFixture, TheAppsConfigurationMakesNoReporterNorRecorderButTheBenchmarkRuns)
{
    parameters.enableCallReports = false;
    const std::shared_ptr<Call> call = makeCall(false, QString());
    placeCall(*call, false);
    EXPECT_FALSE(call->statsReporter());
    EXPECT_FALSE(call->timingRecorder());

    // Started by hand with true; its results are then logged under OUTBOUND even though the call
    // has no recorder.
    CallTimingBenchmark::shared().start(true);
    connection->emitConnectionState(RTCPeerConnectionState::Connected);
    EXPECT_EQ(
        loggedMessagesContaining(*capture.sink, "OUTBOUND CALL CONNECTION BENCHMARK RESULTS").size(), 1);
    call->updateCallState(CallState::ACTIVE());
    // With no reporter, neither ACTIVE nor three virtual seconds send a debug frame.
    timers->advance(3.0);
    QTest::qWait(50);
    EXPECT_TRUE(gateway.debugReports().isEmpty());
}

TEST_F(TxClientFixture, AnInviteWithAnSdpGetsAnInboundRecorderWithReportsOn)
{
    halyard::TxConfigSettings reports = settings();
    reports.enableCallReports = true;
    // Connects with a token issued for "1001" lasting 3600 and with reports on.
    connect(halyard::TxConfig::withToken(tokens.issue("1001", 3600), reports));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return client->isRegistered(); }, 5000));

    struct Case {
        const char* name;
        QString method;
        QString sdp;
        bool recorder;
    };
    // Only an INVITE carrying an SDP gets a recorder; an empty SDP or an ATTACH gets none.
    const Case cases[] = {
        {"INVITE with an SDP", "zuzida_rtc.invite", halyard::test::kAudioOffer, true},
        {"INVITE with an empty SDP", "zuzida_rtc.invite", "", false},
        {"ATTACH", "zuzida_rtc.attach", halyard::test::kAudioOffer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid callId = QUuid::createUuid();
        push(VoiceGateway::request(c.method,
            {{"callID", RecordingTxDelegate::idText(callId)}, {"sdp", c.sdp}, {"caller_id_number", "200"}}));
        // The client holds the new call under the id sent in the request.
        const std::shared_ptr<Call> call = client->calls().value(callId);
        ASSERT_TRUE(call);
        ASSERT_EQ(bool(call->timingRecorder()), c.recorder);
        if (!c.recorder)
            continue;
        EXPECT_EQ(call->timingRecorder()->direction(), ZuzidaCallTimingRecorder::Direction::inbound);
        QStringList breakdown;
        call->timingRecorder()->onCallTimingsReady
            = [&breakdown](const QStringList& lines) { breakdown = lines; };
        // These two marks are enough to emit the breakdown. Its first rows show that the client
        // marked the invite and its SDP when the INVITE arrived.
        call->markTiming(CallTimingMilestone::dtlsConnected);
        call->markTiming(CallTimingMilestone::callActive);
        EXPECT_EQ(breakdownLabels(breakdown).mid(0, 3),
            (QStringList {"Call Start", "Invite received", "Remote SDP received"}));
    }
}

// An incoming call answered by a call of the library on the real engine, with call reports on: its
// set-up breakdown reaches the simulator in the final report.
class LoopbackReportFixture : public CallReportBench { };

TEST_F(LoopbackReportFixture, ALoopbackCallPutsItsTimingBreakdownInItsFinalReport)
{
    halyard::test::EngineTestPeer far = halyard::test::EngineTestPeer::make();
    const std::optional<halyard::RTCSessionDescription> offer = far.offer();
    // setLocal gives an error only on failure. The far side's SDP must hold its candidates before
    // it becomes the call's remote offer.
    ASSERT_TRUE(offer && !far.setLocal(*offer) && far.waitForGatheringComplete());

    VoiceGateway gateway(voiceTokens);
    ASSERT_TRUE(gateway.listen(0));
    const std::shared_ptr<halyard::Socket> socket = halyard::Socket::create();
    socket->connect(gateway.url());
    ASSERT_TRUE(QTest::qWaitFor([&socket]() { return socket->isConnected(); }, 5000));
    socket->setCallReportId("report-7");
    Call::Parameters parameters;
    parameters.callId = kCallId;
    parameters.remoteSdp = far.connection->localDescription()->sdp;
    parameters.sessionId = "session-9";
    parameters.socket = socket;
    parameters.enableCallReports = true;
    // The call runs on the real engine with loopback options, driven by the bench's clock for both
    // timers and timestamps.
    parameters.environment.engine = std::make_shared<halyard::GstPeerConnectionFactory>(
        halyard::test::EngineTestPeer::loopbackOptions());
    parameters.environment.timers = clock;
    parameters.environment.clock = clock;
    parameters.environment.reportUploader = uploader;
    parameters.environment.toneOutput = halyard::AudioPlayer::Output::Discard;
    const std::shared_ptr<Call> call = Call::create(parameters);
    call->setCallOptions(halyard::TxCallOptions {});
    // What the voice client does for an INVITE with an SDP.
    call->setupTimingRecorder(ZuzidaCallTimingRecorder::Direction::inbound);
    call->markTiming(CallTimingMilestone::inviteReceived);
    call->markTiming(CallTimingMilestone::remoteSdpReceived);

    call->answer({}, false);
    // The call's answer goes to the far side only after its negotiation ends; the test then waits
    // for both ends to connect.
    ASSERT_TRUE(QTest::qWaitFor([&call]() { return call->peer()->negotiationEnded(); }, 5000));
    ASSERT_FALSE(far.setRemote(*call->peer()->connection()->localDescription()));
    ASSERT_TRUE(far.waitForConnected());
    // The breakdown must be emitted before hangup, so it is in the logs that the final report
    // carries.
    ASSERT_TRUE(QTest::qWaitFor([&call]() { return call->timingRecorder()->didEmit(); }, 5000));
    // The report goes to the signalling server's host: here the simulator's report endpoint, which
    // is not where its gateway listens. The socket is pointed there before the call ends.
    socket->setAutomaticallyConnectWebSocket(false);
    socket->connect(QUrl(signalingUrl()));
    call->hangup();

    // The final report is read from the simulator's inbox and parsed for its log entries.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !inbox.reports().isEmpty(); }, 5000));
    const auto report = readReport<halyard::CallReportPayload>(inbox.reports().first().body);
    ASSERT_TRUE(report && report->logs);
    QStringList breakdown;
    for (const halyard::LogEntry& entry : *report->logs) {
        if (entry.message.startsWith("[CallTimings][inbound][standard]"))
            breakdown.append(entry.message);
    }
    const QStringList labels = breakdownLabels(breakdown);
    // The first three rows are fixed. The rest are checked only for presence, in any order.
    EXPECT_EQ(labels.mid(0, 3), (QStringList {"Call Start", "Invite received", "Remote SDP received"}));
    for (const char* step : {"Answer initiated", "Peer object created", "SDP answer generated",
             "Remote description applied", "Answer sent to server", "ICE connection established",
             "Secure media channel established (DTLS)", "Call is active"})
        EXPECT_TRUE(labels.contains(step)) << step;
    // Requires the bench to settle before the test ends.
    ASSERT_TRUE(settle());
}

} // namespace
