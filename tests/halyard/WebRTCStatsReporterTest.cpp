// The debug report against the simulated gateway: a reporter on a scripted peer connection that
// answers with the statistics of a real loopback call, sampling in virtual time.
#include "FakeRTCEngine.h"
#include "FakeReportedCall.h"
#include "LoggedMessages.h"
#include "ManualTimerFactory.h"
#include "StatsFixture.h"

#include "VoiceGateway.h"
#include "VoiceTokenBook.h"

#include <Halyard/diagnostics/WebRTCStatsReporter.h>
#include <Halyard/signalling/Socket.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using halyard::WebRTCStatsReporter;

namespace {

// Fixed ids let frames be compared with exact strings. Most events carry the peer id in lowercase,
// but the stats event carries it in uppercase.
const QUuid kPeerId("6f9619ff-8b86-d011-b42d-00c04fc964ff");
const QUuid kReportId("3e1c6a7e-1111-4a5b-9c2d-0123456789ab");
// Every frame and log line is searched for this user and secret, so neither may be echoed
// anywhere.
const QString kTurnSecret = "turn-secret-2f9a";
const QString kTurnUser = "turn-user-77";

// The lowercase canonical UUID form, without braces.
const QRegularExpression kLowerUuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

// A STUN server without credentials, plus a TURN server with a username, a credential, and a
// second URL that embeds both. The report must reduce these to hasUsername and hasCredential flags
// and strip the URL back to scheme, host and port.
halyard::RTCConfiguration peerConfiguration()
{
    halyard::RTCIceServer stun;
    stun.urlStrings = {"stun:127.0.0.1:3478"};
    halyard::RTCIceServer turn;
    // A URL may carry the credential too, as TURN REST makes it (Base64, with "/").
    turn.urlStrings = {"turn:127.0.0.1:3478?transport=udp",
        "turns:" + kTurnUser + ":" + kTurnSecret + "/Ab==@127.0.0.1:5349"};
    turn.username = kTurnUser;
    turn.credential = kTurnSecret;
    halyard::RTCConfiguration configuration;
    configuration.iceServers = {stun, turn};
    configuration.bundlePolicy = halyard::RTCBundlePolicy::MaxCompat;
    configuration.continualGatheringPolicy = halyard::RTCContinualGatheringPolicy::GatherContinually;
    return configuration;
}

// Start and stop frames have no debug_report_data, so for them this yields an empty string.
QString eventOf(const QJsonObject& frame)
{
    return frame.value("debug_report_data").toObject().value("event").toString();
}

// A real socket is connected to an in-process VoiceGateway on a free port. The peer connection is
// a fake that answers with captured statistics, and time moves only when the ManualTimerFactory is
// advanced.
struct ReporterFixture : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(gateway->listen(0));
        socket->connect(gateway->url());
        // SetUp blocks until the socket is connected, so every test starts with a live socket.
        ASSERT_TRUE(QTest::qWaitFor([this]() { return socket->isConnected(); }, 5000));
        // Each statistics request is answered with this report unless a test replaces it.
        connection->statisticsReport = capturedStatistics();
        call->peer = peer;
    }
    void TearDown() override
    {
        // Disposes only if the test created a reporter; some tests have already disposed it.
        if (reporter)
            reporter->dispose();
    }

    void start()
    {
        // Both timer arguments are the manual factory, so the reporter's timers move only through
        // advance().
        reporter = WebRTCStatsReporter::create(socket, kReportId, {timers, timers});
        reporter->startDebugReport(kPeerId, call);
    }
    // The debug-report frames the gateway holds once `count` have come (or after 5 s).
    QList<QJsonObject> frames(qsizetype count)
    {
        (void)QTest::qWaitFor([this, count]() { return gateway->debugReports().size() >= count; }, 5000);
        // The wait's result is ignored; callers assert the size themselves.
        return gateway->debugReports();
    }
    // The frames once `count` have come, after a moment in which more could have arrived.
    QList<QJsonObject> settledFrames(qsizetype count = 0)
    {
        frames(count);
        // The 50 ms of real time lets late frames arrive, so a test can tell that no extra frame
        // came.
        QTest::qWait(50);
        return gateway->debugReports();
    }
    // The data frames of `event` once `count` have come, after a moment in which more could have arrived.
    QList<QJsonObject> framesOf(const QString& event, qsizetype count)
    {
        // Every poll re-scans all frames received so far.
        const auto found = [this, &event]() {
            QList<QJsonObject> matching;
            for (const QJsonObject& frame : gateway->debugReports()) {
                if (eventOf(frame) == event)
                    matching.append(frame);
            }
            return matching;
        };
        (void)QTest::qWaitFor([&found, count]() { return found().size() >= count; }, 5000);
        QTest::qWait(50);
        return found();
    }
    QStringList messages() const { return loggedMessages(*capture.sink); }

    // Captures at info level, so the reporter's info messages can be matched.
    LogCapture capture {halyard::LogLevel::info};
    VoiceTokenBook tokens;
    std::unique_ptr<VoiceGateway> gateway = std::make_unique<VoiceGateway>(tokens);
    std::shared_ptr<halyard::Socket> socket = halyard::Socket::create();
    std::shared_ptr<ManualTimerFactory> timers = std::make_shared<ManualTimerFactory>();
    std::shared_ptr<halyard::test::FakePeerConnection> connection
        = std::make_shared<halyard::test::FakePeerConnection>(
            peerConfiguration(), halyard::RTCMediaConstraints {});
    // "LEG-1" is the connection id that the peer-based events must carry.
    std::shared_ptr<FakeReportedPeer> peer = std::make_shared<FakeReportedPeer>(connection, "LEG-1");
    std::shared_ptr<FakeReportedCall> call = std::make_shared<FakeReportedCall>();
    std::shared_ptr<WebRTCStatsReporter> reporter;
};

TEST_F(ReporterFixture, StartFrameThenStatsEveryTwoSecondsAndTheConnectionAFifthAfterStart)
{
    // Gives a local candidate a URL that embeds the TURN user and secret. The stats object must
    // strip it down to scheme, host and port.
    const QString localCandidate = "ice-candidate-local_1_127.0.0.1_45009";
    connection->statisticsReport.statistics[localCandidate].values.insert(
        "url", "turns:" + kTurnUser + ":" + kTurnSecret + "/Ab==@127.0.0.1:5349");
    start();
    const QList<QJsonObject> started = frames(1);
    ASSERT_EQ(started.size(), 1);
    const QJsonObject startFrame = started.first();
    // QJsonObject keeps its keys sorted, so comparing with a sorted list pins the exact key set.
    EXPECT_EQ(QStringList(startFrame.keys()),
        (QStringList {"debug_report_id", "debug_report_version", "id", "jsonrpc", "type"}))
        << "no method, no data";
    EXPECT_EQ(startFrame.value("type"), "debug_report_start");
    EXPECT_EQ(startFrame.value("debug_report_id"), kReportId.toString(QUuid::WithoutBraces));
    EXPECT_EQ(startFrame.value("debug_report_version"), 1);
    EXPECT_TRUE(kLowerUuid.match(startFrame.value("id").toString()).hasMatch());

    // 4.1 s of virtual time yields stats at 0, 2 and 4 s and addConnection at 0.2 s. That is four
    // data frames after the start frame, five in all, and the timestamps carry those same offsets.
    timers->advance(4.1);
    const QList<QJsonObject> all = frames(5);
    ASSERT_EQ(all.size(), 5);
    QStringList events;
    QStringList times;
    for (const QJsonObject& frame : all.mid(1)) {
        EXPECT_EQ(frame.value("type"), "debug_report_data");
        EXPECT_EQ(frame.value("debug_report_id"), kReportId.toString(QUuid::WithoutBraces));
        EXPECT_FALSE(frame.contains("method"));
        events.append(eventOf(frame));
        times.append(frame.value("debug_report_data").toObject().value("timestamp").toString());
    }
    EXPECT_EQ(events, (QStringList {"stats", "addConnection", "stats", "stats"}));
    EXPECT_EQ(times,
        (QStringList {"2025-01-31T12:00:00.000Z", "2025-01-31T12:00:00.200Z", "2025-01-31T12:00:02.000Z",
            "2025-01-31T12:00:04.000Z"}));

    const QJsonObject stats = all[1].value("debug_report_data").toObject();
    EXPECT_EQ(stats.value("tag"), "stats");
    EXPECT_EQ(stats.value("peerId"), kPeerId.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(stats.value("connectionId"), "LEG-1");
    // The sample's timeTaken is reported as 1.
    EXPECT_EQ(stats.value("timeTaken"), 1);
    const QJsonObject audio = stats.value("data").toObject().value("audio").toObject();
    ASSERT_EQ(audio.value("inbound").toArray().size(), 1);
    EXPECT_EQ(audio.value("inbound")[0].toObject().value("type"), "inbound-rtp");
    ASSERT_EQ(audio.value("outbound").toArray().size(), 1);
    const QJsonObject track = audio.value("outbound")[0].toObject().value("track").toObject();
    EXPECT_EQ(track.value("id"), "media-source-audio0");
    EXPECT_EQ(track.value("type"), "media-source");
    const QJsonObject connectionData = stats.value("data").toObject().value("connection").toObject();
    EXPECT_EQ(connectionData.value("id"), "ice-candidate-pair_webrtcnicetransport0");
    EXPECT_EQ(connectionData.value("local").toObject().value("type"), "local-candidate");
    EXPECT_EQ(connectionData.value("remote").toObject().value("type"), "remote-candidate");
    const QJsonObject statsObject = stats.value("statsObject").toObject();
    // One entry per captured statistic. The outbound stream loses its "track" key, which appears
    // only nested under audio.outbound.
    EXPECT_EQ(statsObject.size(), capturedStatistics().statistics.size());
    EXPECT_FALSE(statsObject.value("rtp-outbound-stream-stats_524133444").toObject().contains("track"));
    EXPECT_EQ(statsObject.value(localCandidate).toObject().value("url"), "turns:127.0.0.1:5349");
    // Timestamps are converted from microseconds to milliseconds.
    EXPECT_DOUBLE_EQ(statsObject.value("T01").toObject().value("timestamp").toDouble(),
        capturedStatistics().statistics.value("T01").timestampUs / 1000.0);

    const QJsonObject added = all[2].value("debug_report_data").toObject();
    EXPECT_EQ(added.value("tag"), "peer");
    EXPECT_EQ(added.value("peerId"), kPeerId.toString(QUuid::WithoutBraces));
    EXPECT_EQ(added.value("connectionId"), "LEG-1");
    EXPECT_EQ(added.value("data").toObject().value("options").toObject().value("peerId"),
        kPeerId.toString(QUuid::WithoutBraces));
    const QJsonObject configuration = added.value("data").toObject().value("peerConfiguration").toObject();
    // The bundle policy is written in camelCase.
    EXPECT_EQ(configuration.value("bundlePolicy"), "maxCompat");
    const QJsonArray servers = configuration.value("iceServers").toArray();
    ASSERT_EQ(servers.size(), 2);
    // Only the TURN server reports a username and a credential, as flags. Both of its URLs are
    // reduced so that no user or secret remains.
    EXPECT_EQ(servers[1].toObject().value("hasUsername"), true);
    EXPECT_EQ(servers[1].toObject().value("hasCredential"), true);
    EXPECT_EQ(servers[1].toObject().value("urlStrings"),
        (QJsonArray {"turn:127.0.0.1:3478?transport=udp", "turns:127.0.0.1:5349"}));
    EXPECT_EQ(servers[0].toObject().value("hasCredential"), false);
    // Neither the secret nor the TURN user may appear in any serialized frame or any log line.
    for (const QJsonObject& frame : all) {
        const QString text = QString::fromUtf8(QJsonDocument(frame).toJson());
        EXPECT_FALSE(text.contains(kTurnSecret) || text.contains(kTurnUser));
    }
    for (const QString& line : messages())
        EXPECT_FALSE(line.contains(kTurnSecret) || line.contains(kTurnUser)) << line.toStdString();
}

// Dispose still sends a stop frame. After it, a peer event and timer ticks produce nothing.
TEST_F(ReporterFixture, DisposeStillDeliversTheStopFrameAndNothingFollowsIt)
{
    start();
    // At 0.5 s the gateway holds the start frame, the stats frame from 0 s and addConnection from
    // 0.2 s.
    timers->advance(0.5);
    const qsizetype before = frames(3).size();
    ASSERT_EQ(before, 3);

    reporter->dispose();
    peer->events.onIceConnectionChange(halyard::RTCIceConnectionState::Checking);
    timers->advance(3.0);
    // Waits for one more frame and lets the rest settle. Exactly one arrives, the stop frame, with
    // the same key set as the start frame.
    const QList<QJsonObject> after = settledFrames(before + 1);
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.last().value("type"), "debug_report_stop");
    EXPECT_EQ(QStringList(after.last().keys()),
        (QStringList {"debug_report_id", "debug_report_version", "id", "jsonrpc", "type"}));
    EXPECT_TRUE(messages().contains("WebRTCStatsReporter:: Disposed and resources cleared"));
    EXPECT_TRUE(
        loggedMessagesContaining(*capture.sink, "WebRTCStatsReporter:: Message sending skipped").isEmpty())
        << "a message after dispose is dropped without a word";
}

TEST_F(ReporterFixture, ASlowCompletionLetsASecondDueSampleThrough)
{
    // With manual completion, each statistics request stays pending until completeAll.
    connection->completion = halyard::test::FakePeerConnection::Completion::Manual;
    start();
    // Sampling ticks every 0.2 s, so the ticks at 0 and 0.2 s both request statistics before
    // either request completes.
    timers->advance(0.0);
    timers->advance(0.19);
    // Both ticks found the socket due: the first completion had not recorded its time yet.
    timers->advance(0.01);
    // Completing both sends two stats frames, because neither send time had been recorded when its
    // tick checked.
    connection->completeAll();
    // By the tick at 0.4 s the last send time is recorded. Its sample is collected but withheld
    // until the 2 s interval passes.
    timers->advance(0.2);
    connection->completeAll();
    EXPECT_EQ(framesOf("stats", 2).size(), 2);
    EXPECT_EQ(loggedMessagesContaining(
                  *capture.sink, "WebRTCStatsReporter:: Stats sent to socket at 2025-01-31 12:00:00 +0000")
                  .size(),
        2);
    EXPECT_EQ(loggedMessagesContaining(
                  *capture.sink, "Stats collected but not sent to socket (waiting for interval)")
                  .size(),
        1);
}

// Dropping the gateway disconnects the socket. The reporter then pauses once and skips each tick
// without requesting statistics.
TEST_F(ReporterFixture, PausesOnceWhileTheGatewayIsGone)
{
    start();
    timers->advance(0.0);
    // The start frame and the first stats frame, sent while the socket is still live.
    ASSERT_EQ(frames(2).size(), 2);

    gateway.reset();
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !socket->isConnected(); }, 5000));
    const int requests = connection->statisticsRequests;
    // 0.4 s covers two ticks, at 0.2 and 0.4 s. Each logs a skip, but the pause is logged only
    // once.
    timers->advance(0.4);
    EXPECT_EQ(connection->statisticsRequests, requests) << "nothing is sampled while paused";
    EXPECT_EQ(
        loggedMessagesContaining(*capture.sink, "WebRTCStatsReporter:: Stats reporting paused").size(), 1);
    EXPECT_EQ(loggedMessagesContaining(*capture.sink,
                  "WebRTCStatsReporter:: Skipping stats collection while socket is disconnected")
                  .size(),
        2);
    EXPECT_TRUE(reporter->isReportingPaused());
}

// RECONNECTING and DROPPED pause with a line of their own, and ACTIVE resumes. HELD, RINGING and
// DONE leave the paused flag as they find it and log nothing.
TEST_F(ReporterFixture, RecoveringCallStatesPauseAndActiveResumes)
{
    start();
    timers->advance(0.0);
    struct Step {
        QString state;
        bool paused;
        const char* line; // nullptr: no line of its own
    };
    const Step steps[] = {
        {"RECONNECTING", true,
            "WebRTCStatsReporter:: Pausing stats reporting due to call state: RECONNECTING"},
        {"HELD", true, nullptr},
        {"ACTIVE", false, "WebRTCStatsReporter:: Resuming stats reporting due to call state: ACTIVE"},
        {"DROPPED", true, "WebRTCStatsReporter:: Pausing stats reporting due to call state: DROPPED"},
        {"RINGING", true, nullptr},
        {"DONE", true, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.state.toStdString());
        const QStringList before = messages();
        reporter->handleCallState(step.state);
        EXPECT_EQ(reporter->isReportingPaused(), step.paused);
        const QStringList added = messages().mid(before.size());
        if (step.line)
            EXPECT_TRUE(added.contains(step.line)) << added.join('\n').toStdString();
        else
            EXPECT_TRUE(added.isEmpty()) << added.join('\n').toStdString();
    }
    EXPECT_EQ(
        loggedMessagesContaining(*capture.sink, "WebRTCStatsReporter:: Stats reporting paused").size(), 2);

    // While the call recovers, ticks skip and events are dropped.
    call->stateName = "RECONNECTING";
    // The negotiation event should become a frame, but it is skipped while the call is recovering;
    // the next tick skips collection too.
    peer->events.onNegotiationNeeded();
    timers->advance(0.2);
    EXPECT_TRUE(messages().contains(
        "WebRTCStatsReporter:: Skipping stats message while socket is disconnected or call is recovering"));
    EXPECT_TRUE(messages().contains(
        "WebRTCStatsReporter:: Skipping stats collection while call is in RECONNECTING state"));
    // A tick in any other state resumes.
    call->stateName = "HELD";
    timers->advance(0.2);
    EXPECT_FALSE(reporter->isReportingPaused());
}

TEST_F(ReporterFixture, WithDebugOffQualityFramesStillFlowButNothingReachesTheGateway)
{
    // Debug off with quality metrics on: every sample still yields a quality frame for the call.
    call->debugOn = false;
    call->qualityMetrics = true;
    start();
    timers->advance(1.0);
    // One second covers ticks at 0, 0.2, …, 1.0 s, which is six samples.
    EXPECT_EQ(call->frames.size(), 6) << "one frame a sample, five a second";
    // The captured call's first sample counts one packet lost below none (-1), which the first score
    // takes as is and cannot grade; from the second sample on the loss is a difference.
    EXPECT_EQ(call->frames.first().quality, halyard::CallQuality::unknown);
    EXPECT_EQ(call->frames.last().quality, halyard::CallQuality::excellent);
    // Not even a start frame reaches the gateway.
    EXPECT_TRUE(settledFrames().isEmpty());
    EXPECT_TRUE(messages().contains("WebRTCStatsReporter:: Skipping sending stats message - debug not "
                                    "enabled or socket sending disabled"));
    EXPECT_EQ(
        loggedMessagesContaining(*capture.sink, "WebRTCStatsReporter:: Stats sent to socket at ").size(), 1);

    // The other switch closes the same gate; metrics off means no frames.
    call->debugOn = true;
    call->sendingViaSocket = false;
    call->qualityMetrics = false;
    const qsizetype framesBefore = call->frames.size();
    timers->advance(2.0);
    EXPECT_TRUE(settledFrames().isEmpty());
    EXPECT_EQ(call->frames.size(), framesBefore);
}

TEST_F(ReporterFixture, TheStatsEventKeepsAudioStreamsOnlyAndTheSelectedPairWhenTheTransportNamesOne)
{
    start();
    struct Case {
        const char* name;
        std::function<void(halyard::RTCStatisticsReport&)> change;
        bool connection;
        int inbound;
    };
    // Returns a mutator that inserts one key into one statistic's values.
    const auto setValue = [](const QString& id, const QString& key, const QVariant& value) {
        return [id, key, value](
                   halyard::RTCStatisticsReport& report) { report.statistics[id].values.insert(key, value); };
    };
    const Case cases[] = {
        {"as captured", [](halyard::RTCStatisticsReport&) {}, true, 1},
        {"no transport T01", [](halyard::RTCStatisticsReport& report) { report.statistics.remove("T01"); },
            false, 1},
        {"selected pair names no pair", setValue("T01", "selectedCandidatePairId", "nowhere"), false, 1},
        {"a video stream", setValue("rtp-inbound-stream-stats_2543384183", "kind", "video"), true, 0},
    };
    // Counts the stats frames expected so far. Each case advances 2 s to add one more.
    qsizetype sent = 1; // the first sample's, at the start
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        halyard::RTCStatisticsReport report = capturedStatistics();
        c.change(report);
        connection->statisticsReport = report;
        timers->advance(2.0);
        const QList<QJsonObject> stats = framesOf("stats", ++sent);
        ASSERT_EQ(stats.size(), sent);
        const QJsonObject event = stats.last().value("debug_report_data").toObject();
        const QJsonObject data = event.value("data").toObject();
        // "connection" appears only while transport T01 exists and its selectedCandidatePairId
        // names a pair. A video inbound stream is dropped from audio and from statsObject alike,
        // while the audio media source stays.
        EXPECT_EQ(data.contains("connection"), c.connection);
        EXPECT_EQ(data.value("audio").toObject().value("inbound").toArray().size(), c.inbound);
        EXPECT_EQ(event.value("statsObject").toObject().contains("rtp-inbound-stream-stats_2543384183"),
            c.inbound == 1);
        EXPECT_TRUE(event.value("statsObject").toObject().contains("media-source-audio0"));
    }
}

// Without a peer, nothing is sampled. addConnection is still sent, but without peerConfiguration
// and with a freshly generated connection id.
TEST_F(ReporterFixture, ACallWithoutAPeerIsNeverSampled)
{
    call->peer = nullptr;
    start();
    timers->advance(1.0);
    EXPECT_EQ(connection->statisticsRequests, 0);
    // Only the start frame and addConnection arrive; no stats frames follow.
    const QList<QJsonObject> sent = settledFrames(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(eventOf(sent[1]), "addConnection");
    EXPECT_FALSE(
        sent[1].value("debug_report_data").toObject().value("data").toObject().contains("peerConfiguration"));
    EXPECT_TRUE(
        kLowerUuid.match(sent[1].value("debug_report_data").toObject().value("connectionId").toString())
            .hasMatch())
        << "no peer: a fresh connection id";
}

// Each raised peer event becomes exactly one frame, carrying the event name, a tag, the leg's
// connection id, the lowercase peer id and event-specific data.
TEST_F(ReporterFixture, PeerEventsBecomeConnectionAndTrackEvents)
{
    start();
    timers->advance(0.0);
    ASSERT_EQ(frames(2).size(), 2);

    // Builds a stream holding one fake audio track for each id given.
    const auto stream = [](const QString& id, const QStringList& trackIds) {
        auto made = std::make_shared<halyard::RTCMediaStream>(id);
        for (const QString& trackId : trackIds)
            made->addAudioTrack(std::make_shared<halyard::test::FakeAudioTrack>(trackId, nullptr));
        return made;
    };
    const QString host = "candidate:1 1 UDP 2015363327 127.0.0.1 46839 typ host";
    // Its "ufrag" token becomes usernameFragment, even though the event passes no fragment of its
    // own.
    const QString withFragment
        = "candidate:2 1 udp 2122 192.0.2.1 5000 typ host generation 0 ufrag Ab12 network-id 1";
    struct Case {
        const char* name;
        std::function<void(halyard::WebRTCEventHandler&)> raise;
        QString event;
        QString tag;
        QJsonObject data;
    };
    const Case cases[] = {
        {"stream without audio", [&stream](auto& events) { events.onAddStream(stream("stream-a", {})); },
            "ontrack", "track", {{"stream", QJsonObject {{"id", "stream-a"}}}}},
        {"stream with two audio tracks: the first is described",
            [&stream](auto& events) {
                events.onAddStream(stream("stream-b", {"remote-1", "remote-2"}));
            },
            "ontrack", "track",
            {{"stream", QJsonObject {{"id", "stream-b"}}},
                {"track",
                    QJsonObject {
                        {"enabled", true}, {"id", "remote-1"}, {"kind", "audio"}, {"readyState", 0}}},
                {"title", "audio:remote-1 stream:stream-b"}}},
        {"candidate without media id or fragment",
            [&host](auto& events) {
                // With no media id and no fragment, the data has only the candidate and
                // sdpMLineIndex.
                events.onIceCandidate({host, 0, std::nullopt, std::nullopt});
            },
            "onicecandidate", "connection", {{"candidate", host}, {"sdpMLineIndex", 0}}},
        {"candidate with both",
            [&withFragment](auto& events) {
                events.onIceCandidate({withFragment, 1, QString("0"), std::nullopt});
            },
            "onicecandidate", "connection",
            {{"candidate", withFragment}, {"sdpMLineIndex", 1}, {"sdpMid", "0"},
                {"usernameFragment", "Ab12"}}},
        {"signalling before any description",
            [this](auto& events) {
                // Before any description exists, both description fields are empty strings.
                events.onSignalingStateChange(halyard::RTCSignalingState::HaveLocalOffer, *connection);
            },
            "onsignalingstatechange", "connection",
            {{"signalingState", "have-local-offer"}, {"localDescription", ""}, {"remoteDescription", ""}}},
        {"ICE connection state count",
            [](auto& events) { events.onIceConnectionChange(halyard::RTCIceConnectionState::Count); },
            "oniceconnectionstatechange", "connection", {{"data", "count"}}},
        {"ICE connection state without a name",
            [](auto& events) {
                // A value with no name maps to "unknown"; the Count value above maps to "count".
                events.onIceConnectionChange(static_cast<halyard::RTCIceConnectionState>(12));
            },
            "oniceconnectionstatechange", "connection", {{"data", "unknown"}}},
        {"gathering complete",
            [](auto& events) { events.onIceGatheringChange(halyard::RTCIceGatheringState::Complete); },
            "onicegatheringstatechange", "connection", {{"data", "complete"}}},
        {"negotiation needed", [](auto& events) { events.onNegotiationNeeded(); }, "onnegotiationneeded",
            "connection", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = gateway->debugReports().size();
        c.raise(peer->events);
        const QList<QJsonObject> sent = frames(before + 1);
        ASSERT_EQ(sent.size(), before + 1);
        const QJsonObject event = sent.last().value("debug_report_data").toObject();
        EXPECT_EQ(event.value("event"), c.event);
        EXPECT_EQ(event.value("tag"), c.tag);
        EXPECT_EQ(event.value("connectionId"), "LEG-1");
        EXPECT_EQ(event.value("peerId"), kPeerId.toString(QUuid::WithoutBraces));
        EXPECT_EQ(event.value("data").toObject(), c.data);
    }
    EXPECT_FALSE(
        peer->events.onRemoveStream || peer->events.onRemoveIceCandidates || peer->events.onDataChannel)
        << "the reporter sets six closures only";
}

} // namespace
