// The call's report hooks on the scriptable engine: what a call with call reports starts, feeds and
// posts, the summary it builds, and the guard lines when reports are off (the app's configuration).
#include "CallReportBench.h"
#include "FakeRTCEngine.h"
#include "ReportPrinters.h"
#include "StatsFixture.h"

#include <Halyard/call/Call.h>
#include <Halyard/call/CallProtocol.h>
#include <Halyard/call/Peer.h>
#include <Halyard/diagnostics/ZuzidaCallReportCollector.h>
#include <Halyard/signalling/Socket.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace halyard;
using test::FakePeerConnection;
using test::FakePeerConnectionFactory;

namespace {

const QUuid kCallId = QUuid::fromString(QStringLiteral("{0B7D3C1E-5A2F-4E8B-9C6D-1F2E3A4B5C6D}"));
const QString kOffer
    = QStringLiteral("v=0\r\no=- 7 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 RTP/AVP 9\r\n");

class QuietClient final : public CallProtocol {
public:
    void callStateUpdated(const std::shared_ptr<Call>&) override { }
    bool sendFileLogs() const override { return false; }
    void setSendFileLogs(bool) override { }
};

class CallDiagnosticsFixture : public CallReportBench {
protected:
    void SetUp() override
    {
        CallReportBench::SetUp();
        // No offer comes: the socket here is not connected, and a call whose INVITE cannot be sent ends
        // at once.
        engine->onConnectionCreated = [](FakePeerConnection& connection) {
            connection.statisticsReport = capturedStatistics();
            connection.noDescription = true;
        };
        socket->setAutomaticallyConnectWebSocket(false);
        socket->connect(QUrl(signalingUrl()));
        socket->setCallReportId(QStringLiteral("report-1"));
        socket->setVoiceSdkId(QStringLiteral("sdk-1"));
    }

    Call::Parameters parameters(bool reports = true)
    {
        Call::Parameters p;
        p.callId = kCallId;
        p.remoteSdp = kOffer;
        p.sessionId = QStringLiteral("session-9");
        p.socket = socket;
        p.delegate = client;
        p.zuzidaSessionId = QUuid::fromString(QStringLiteral("{AAAAAAAA-5A2F-4E8B-9C6D-1F2E3A4B5C6D}"));
        p.enableCallReports = reports;
        p.useTrickleIce = true;
        p.iceServers = {RTCIceServer(IceServer {{"stun:stun.example.com:3478"}, "", std::nullopt}),
            RTCIceServer(IceServer {{"turn:alice:s3cret-turn@turn.example.com:3478?transport=udp",
                                        "turns://turn.example.com:5349"},
                "alice", "s3cret-turn"})};
        p.environment.engine = engine;
        p.environment.timers = clock;
        p.environment.clock = clock;
        p.environment.reportUploader = uploader;
        p.environment.toneOutput = AudioPlayer::Output::Discard;
        return p;
    }

    // The `index`th report the inbox received, read back.
    std::optional<CallReportPayload> report(int index)
    {
        if (!QTest::qWaitFor([this, index] { return inbox.reports().size() > index; }, 5000))
            return std::nullopt;
        return readReport<CallReportPayload>(inbox.reports().at(index).body);
    }

    static QStringList messagesOf(const std::optional<QList<LogEntry>>& logs)
    {
        QStringList messages;
        for (const LogEntry& entry : logs.value_or(QList<LogEntry> {}))
            messages.append(entry.message);
        return messages;
    }

    std::shared_ptr<Socket> socket = Socket::create();
    std::shared_ptr<FakePeerConnectionFactory> engine = std::make_shared<FakePeerConnectionFactory>();
    std::shared_ptr<QuietClient> client = std::make_shared<QuietClient>();
};

TEST_F(CallDiagnosticsFixture, WithReportsOffOnlyTheGuardLineRuns)
{
    const std::shared_ptr<Call> call = Call::create(parameters(false));
    call->newCall("Desk", "+15550100", "201", std::nullopt, {}, std::nullopt, false);
    call->updateCallState(CallState::ACTIVE());
    call->updateCallState(CallState::DONE());
    EXPECT_FALSE(call->callReportCollector());
    EXPECT_TRUE(messages().contains(
        "ZuzidaCallReportCollector: stopAndPostCallReport guard failed (enableCallReports: "
        "false, collector: false, socket: true, callId: "
        "0B7D3C1E-5A2F-4E8B-9C6D-1F2E3A4B5C6D)"));
    EXPECT_TRUE(messagesContaining("Started call report collector").isEmpty());
    EXPECT_EQ(engine->lastConnection()->statisticsRequests, 0);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CallDiagnosticsFixture, ACallWithReportsSamplesWhileActiveAndPostsItsReportWhenDone)
{
    const std::shared_ptr<Call> call = Call::create(parameters());
    call->newCall("Desk", "+15550100", "201", std::nullopt, {}, std::nullopt, false);
    FakePeerConnection& connection = *engine->lastConnection();
    connection.emitConnectionState(RTCPeerConnectionState::Connecting);
    connection.emitConnectionState(RTCPeerConnectionState::Connected);
    connection.emitCandidate(
        RTCIceCandidate {"candidate:1 1 udp 2015364095 127.0.0.1 45009 typ host ufrag Ab12 generation 0", 0,
            QStringLiteral("0"), std::nullopt});
    connection.emitCandidateError(RTCIceCandidateErrorEvent {
        701, "timed out", "turn:alice:s3cret-turn@turn.example.com:3478", "10.0.0.2", 5000});
    call->updateCallState(CallState::ACTIVE());
    EXPECT_TRUE(messages().contains("Call:: Started call report collector"));
    clock->advance(7.5);
    call->updateCallState(CallState::DONE());
    EXPECT_TRUE(messages().contains("Call:: Posted call report"));

    const std::optional<CallReportPayload> final = report(0);
    ASSERT_TRUE(final);
    const CallReportInbox::Report received = inbox.reports().at(0);
    EXPECT_EQ(received.header("x-call-report-id"), "report-1");
    EXPECT_EQ(received.header("x-voice-sdk-id"), "sdk-1");
    EXPECT_EQ(received.header("x-call-id"), "0b7d3c1e-5a2f-4e8b-9c6d-1f2e3a4b5c6d");
    EXPECT_FALSE(received.body.contains("s3cret")) << "no TURN credential in a report";
    EXPECT_FALSE(received.body.contains("alice")) << "no TURN user name in a report";
    EXPECT_EQ(final->stats.size(), 1);
    EXPECT_EQ(final->segment, std::nullopt);

    const CallReportSummary summary = final->summary;
    const CallReportSummary expected {
        .callId = "0b7d3c1e-5a2f-4e8b-9c6d-1f2e3a4b5c6d",
        .destinationNumber = "201",
        .callerNumber = "+15550100",
        .direction = "outbound",
        .state = "done",
        .durationSeconds = 7.5,
        .zuzidaSessionId = "aaaaaaaa-5a2f-4e8b-9c6d-1f2e3a4b5c6d",
        .voiceSdkSessionId = "session-9",
        .sdkVersion = "4.2.3",
        .startTimestamp = "2025-01-31T12:00:00.000Z",
        .endTimestamp = "2025-01-31T12:00:07.500Z",
        .clientSummary = CallReportClientSummary {CallReportConnectionSummary {signalingUrl()},
            CallReportMediaSummary {true, false, false, false, false, true,
                QList<CallReportIceServerSummary> {{{"stun:stun.example.com:3478"}, false, false},
                    {{"turn:turn.example.com:3478?transport=udp", "turns://turn.example.com:5349"}, true,
                        true}}},
            CallReportSettingsSummary {true, 5000, 180000, "debug", 1000}},
    };
    EXPECT_EQ(summary, expected);

    const QStringList logged = messagesOf(final->logs);
    EXPECT_TRUE(logged.contains("RTC config"));
    EXPECT_TRUE(logged.contains("Connection State changed: new -> connecting"));
    EXPECT_TRUE(logged.contains("Connection State changed: connecting -> connected"));
    EXPECT_TRUE(logged.contains("Call state changed"));
    EXPECT_TRUE(logged.contains("CallReportCollector: Starting stats and log collection"));
    const LogEntry candidate = final->logs->at(logged.indexOf("RTCPeer Candidate:"));
    EXPECT_EQ(candidate.context->value("usernameFragment"), AnyCodable(QString("Ab12")));
    EXPECT_EQ(candidate.context->value("sdpMLineIndex"), AnyCodable(qint64(0)));
    const LogEntry error = final->logs->at(logged.indexOf("ICE candidate error:"));
    EXPECT_EQ(error.level, "warn");
    EXPECT_EQ(error.context->value("hostCandidate"), AnyCodable(QString("10.0.0.2:5000")));
    EXPECT_EQ(error.context->value("url"), AnyCodable(QString("turn:turn.example.com:3478")));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CallDiagnosticsFixture, SegmentsGoOutWhileTheCallRuns)
{
    const std::shared_ptr<Call> call = Call::create(parameters());
    call->newCall("Desk", "+15550100", "201", std::nullopt, {}, std::nullopt, false);
    call->updateCallState(CallState::ACTIVE());
    clock->advance(180.0);
    EXPECT_TRUE(messages().contains("Call:: Flushed intermediate call report segment 0"));
    const std::optional<CallReportPayload> segment = report(0);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->segment, 0);
    EXPECT_EQ(segment->stats.size(), 36);
    EXPECT_EQ(segment->summary.state, "active");
    EXPECT_EQ(segment->summary.durationSeconds, std::nullopt);
    EXPECT_EQ(segment->summary.endTimestamp, std::nullopt);

    clock->advance(5.0);
    call->updateCallState(CallState::DROPPED(CallState::Reason::networkLost));
    const std::optional<CallReportPayload> final = report(1);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->segment, 1);
    EXPECT_EQ(final->stats.size(), 1);
    EXPECT_EQ(final->summary.state, "dropped");
}

// Credentials in server URLs, in any form: a signalling URL with a user and password, and TURN URLs
// whose user part holds a TURN REST credential (Base64, with "/", "+" and "=") or one with "?" and "#".
TEST_F(CallDiagnosticsFixture, NoCredentialOfAServerUrlEntersTheReportOrTheLog)
{
    QUrl withUser(signalingUrl());
    withUser.setUserName("desk");
    withUser.setPassword("pw/Desk9");
    socket->connect(withUser);
    Call::Parameters p = parameters();
    p.iceServers
        = {RTCIceServer(IceServer {{"turn:1700000000:alice:Nd3/Kq9+xw==@turn.example.com:3478?transport=udp",
                                       "turns://alice:Zq?8#Lm@turn.example.com:5349"},
            "1700000000:alice", "Nd3/Kq9+xw=="})};
    const std::shared_ptr<Call> call = Call::create(p);
    call->newCall("Desk", "+15550100", "201", std::nullopt, {}, std::nullopt, false);
    FakePeerConnection& connection = *engine->lastConnection();
    connection.emitCandidateError(RTCIceCandidateErrorEvent {
        701, "timed out", "turn:1700000000:alice:Nd3/Kq9+xw==@turn.example.com:3478", "10.0.0.2", 5000});
    call->updateCallState(CallState::ACTIVE());
    clock->advance(5.0);
    call->updateCallState(CallState::DONE());

    const std::optional<CallReportPayload> final = report(0);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->summary.clientSummary->connection->host, signalingUrl());
    EXPECT_EQ(final->summary.clientSummary->media->iceServers->value(0).urls,
        (QStringList {"turn:turn.example.com:3478?transport=udp", "turns://turn.example.com:5349"}));
    const QStringList logged = messagesOf(final->logs);
    EXPECT_EQ(final->logs->at(logged.indexOf("ICE candidate error:")).context->value("url"),
        AnyCodable(QString("turn:turn.example.com:3478")));
    const QString body = QString::fromUtf8(inbox.reports().at(0).body);
    const QString lines = messages().join(u'\n');
    for (const char* secret : {"Nd3/Kq9", "Nd3%2FKq9", "1700000000", "alice", "Zq?8", "Zq%3F8", "pw/Desk9",
             "pw%2FDesk9", "desk:"}) {
        SCOPED_TRACE(secret);
        EXPECT_FALSE(body.contains(secret)) << "in the report";
        EXPECT_FALSE(lines.contains(secret)) << "in the log";
    }
    EXPECT_EQ(messagesContaining("ZuzidaCallReportCollector: Sending payload (host: " + signalingUrl() + ",")
                  .size(),
        1);
    ASSERT_TRUE(settle());
}

TEST_F(CallDiagnosticsFixture, ACallThatDropsAndThenEndsPostsOneFinalReport)
{
    const std::shared_ptr<Call> call = Call::create(parameters());
    call->newCall("Desk", "+15550100", "201", std::nullopt, {}, std::nullopt, false);
    call->updateCallState(CallState::ACTIVE());
    clock->advance(7.5);
    call->updateCallState(CallState::DROPPED(CallState::Reason::networkLost));
    clock->advance(2.0);
    call->updateCallState(CallState::DONE());

    const std::optional<CallReportPayload> final = report(0);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->summary.state, "dropped");
    EXPECT_EQ(final->summary.durationSeconds, 7.5);
    EXPECT_EQ(final->stats.size(), 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(inbox.reports().size(), 1);
    EXPECT_EQ(messagesContaining("Call:: Posted call report").size(), 1);
    EXPECT_EQ(messagesContaining("ZuzidaCallReportCollector: Stopped stats collection").size(), 1);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CallDiagnosticsFixture, WithoutAReportIdTheCollectorStopsAndNothingIsPosted)
{
    socket->setCallReportId(std::nullopt);
    const std::shared_ptr<Call> call = Call::create(parameters());
    call->newCall("Desk", "+15550100", "201", std::nullopt, {}, std::nullopt, false);
    call->updateCallState(CallState::ACTIVE());
    clock->advance(185.0);
    EXPECT_TRUE(messagesContaining("Flushed intermediate").isEmpty()) << "a segment needs the report id too";
    call->updateCallState(CallState::DONE());
    const QStringList lines = messages();
    const qsizetype stopped
        = lines.indexOf(QRegularExpression("^ZuzidaCallReportCollector: Stopped stats collection.*"));
    const qsizetype missing = lines.indexOf("Call:: Cannot post call report: missing call_report_id or host");
    ASSERT_GE(stopped, 0);
    EXPECT_GT(missing, stopped);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(inbox.reports().isEmpty());
}

struct SummaryCase {
    const char* name;
    std::function<void(Call::Parameters&)> configure;
    std::function<void(Call&)> act;
    std::function<void(const CallReportSummary&)> check;
};

TEST_F(CallDiagnosticsFixture, TheSummaryFollowsTheCall)
{
    const SummaryCase cases[] = {
        {"an incoming call without options", [](Call::Parameters&) {}, [](Call&) {},
            [](const CallReportSummary& s) {
                EXPECT_EQ(s.destinationNumber, std::nullopt);
                EXPECT_EQ(s.direction, "inbound");
                EXPECT_EQ(s.state, "new");
                EXPECT_EQ(s.clientSummary->media->audio, true);
                EXPECT_EQ(s.clientSummary->media->video, false);
                EXPECT_EQ(s.callerNumber, std::nullopt);
            }},
        {"an attached call that dropped", [](Call::Parameters& p) { p.isAttach = true; },
            [](Call& c) { c.updateCallState(CallState::DROPPED(CallState::Reason::networkLost)); },
            [](const CallReportSummary& s) {
                EXPECT_EQ(s.direction, "attach");
                EXPECT_EQ(s.state, "dropped");
            }},
        {"a 2.5-second interval", [](Call::Parameters& p) { p.callReportInterval = 2.5; }, [](Call&) {},
            [](const CallReportSummary& s) {
                EXPECT_EQ(s.clientSummary->callReports->intervalMs, 2500);
                EXPECT_EQ(s.clientSummary->callReports->flushIntervalMs, 180000);
            }},
        // The summary tells the interval the collector samples at.
        {"a quarter-second interval", [](Call::Parameters& p) { p.callReportInterval = 0.25; }, [](Call&) {},
            [](const CallReportSummary& s) { EXPECT_EQ(s.clientSummary->callReports->intervalMs, 1000); }},
        {"an interval that is not a number", [](Call::Parameters& p) { p.callReportInterval = std::nan(""); },
            [](Call&) {},
            [](const CallReportSummary& s) { EXPECT_EQ(s.clientSummary->callReports->intervalMs, 5000); }},
        {"no ICE servers and forced relay",
            [](Call::Parameters& p) {
                p.iceServers = {};
                p.forceRelayCandidate = true;
                p.callReportLogLevel = "warn";
                p.callReportMaxLogEntries = 50;
            },
            [](Call&) {},
            [](const CallReportSummary& s) {
                EXPECT_EQ(s.clientSummary->media->iceServers, QList<CallReportIceServerSummary> {});
                EXPECT_EQ(s.clientSummary->media->forceRelayCandidate, true);
                EXPECT_EQ(s.clientSummary->callReports->debugLogLevel, "warn");
                EXPECT_EQ(s.clientSummary->callReports->debugLogMaxEntries, 50);
            }},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Call::Parameters p = parameters();
        c.configure(p);
        const std::shared_ptr<Call> call = Call::create(p);
        c.act(*call);
        const CallReportSummary summary = call->callReportSummary(false);
        c.check(summary);
        EXPECT_EQ(summary.callId, "0b7d3c1e-5a2f-4e8b-9c6d-1f2e3a4b5c6d");
        EXPECT_EQ(summary.clientSummary->media->mutedMicOnStart, false);
        EXPECT_EQ(summary.clientSummary->media->prefetchIceCandidates, false);
    }
    ASSERT_TRUE(settle());
}

} // namespace
