// A whole call against the simulator's gateway and far end, on the real engine, with every diagnostics
// switch on: the debug report reaches the gateway, the quality frames grade the engine's own
// statistics, the set-up is timed from the gateway's ringing and answer, and the shared benchmark logs
// its table.
#include "SimulatorCallFixture.h"

#include "ManualTimerFactory.h"
#include "TimingBreakdown.h"

#include <Halyard/diagnostics/CallQualityMetrics.h>
#include <Halyard/diagnostics/CallTimingBenchmark.h>
#include <Halyard/diagnostics/MOSCalculator.h>
#include <Halyard/diagnostics/WebRTCStatsReporter.h>
#include <Halyard/diagnostics/ZuzidaCallReportCollector.h>
#include <Halyard/diagnostics/ZuzidaCallTimingRecorder.h>

#include <QDateTime>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cmath>

namespace halyard::test {
namespace {

QJsonObject dataOf(const QJsonObject& frame)
{
    return frame.value(QStringLiteral("debug_report_data")).toObject();
}

QList<QJsonObject> eventsOf(const QList<QJsonObject>& frames, const QString& event)
{
    QList<QJsonObject> found;
    for (const QJsonObject& frame : frames) {
        if (dataOf(frame).value(QStringLiteral("event")) == event)
            found.append(dataOf(frame));
    }
    return found;
}

// The report folder and the clock of the uploader outlive it: the fixture's members go first.
struct ReportFolder {
    QTemporaryDir folder;
    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
};

struct DiagnosedCallOnSimulator : ReportFolder, SimulatorCallFixture {
    DiagnosedCallOnSimulator()
    {
        // Reports are kept in a folder of the test's own; their retries wait on a clock that never moves.
        CallReportUploader::Settings settings;
        settings.folder = folder.path() + QStringLiteral("/ZuzidaCallReports");
        settings.fallbackHost = QStringLiteral("prod.example.net");
        settings.timers = clock;
        settings.clock = clock;
        reportUploader = std::make_shared<CallReportUploader>(settings);
    }
    void SetUp() override
    {
        CallTimingBenchmark::shared().reset();
        SimulatorCallFixture::SetUp();
    }
    void TearDown() override { CallTimingBenchmark::shared().reset(); }

    void registerWithDiagnostics()
    {
        TxConfigSettings settings;
        settings.debug = true;
        settings.sendWebRTCStatsViaSocket = true;
        settings.enableCallReports = true;
        registerClient(settings);
    }
    // An outgoing call with quality metrics on, whose frames are kept.
    std::shared_ptr<Call> dialWithQualityFrames()
    {
        const std::shared_ptr<Call> call = client->newCall(QStringLiteral("Desk"), QStringLiteral("1001"),
            QStringLiteral("201"), QUuid::createUuid(), std::nullopt, {},
            QList<TxCodecCapability> {
                {QStringLiteral("audio/G722"), 8000}, {QStringLiteral("audio/PCMU"), 8000}},
            true);
        call->onCallQualityChange
            = [this](const CallQualityMetrics& metrics) { qualityFrames.append(metrics); };
        return call;
    }
    // The labels of the call's set-up breakdown in its report's log, once it is there.
    static QStringList breakdownOf(const std::shared_ptr<Call>& call, const QString& prefix)
    {
        (void)QTest::qWaitFor([&call] { return call->timingRecorder()->didEmit(); }, 5000);
        QStringList lines;
        for (const LogEntry& entry : call->callReportCollector()->capturedLogs()) {
            if (entry.message.startsWith(prefix))
                lines.append(entry.message);
        }
        return breakdownLabels(lines);
    }
    QStringList benchmarkTables() const
    {
        return loggedMessagesContaining(*capture.sink, QStringLiteral("CALL CONNECTION BENCHMARK RESULTS"));
    }

    QList<CallQualityMetrics> qualityFrames;
};

TEST_F(DiagnosedCallOnSimulator, ACallStreamsItsReportGradesItsAudioAndTimesItsSetUp)
{
    registerWithDiagnostics();
    const std::shared_ptr<Call> call = dialWithQualityFrames();
    client->enableAudioSession();
    ASSERT_TRUE(waitForState(call, CallState::ACTIVE()));
    ASSERT_TRUE(call->statsReporter());
    const QString reportId = call->statsReporter()->reportId().toString(QUuid::WithoutBraces);
    const QString callId = call->callInfo()->callId.toString(QUuid::WithoutBraces);

    // The far end's first receiver report may take one randomised RTCP interval (up to 7.5 s); only
    // then can a frame be graded. Then a few samples more, and two stats events on the gateway.
    const auto graded = [this] {
        return std::any_of(qualityFrames.begin(), qualityFrames.end(),
            [](const CallQualityMetrics& frame) { return frame.quality != CallQuality::unknown; });
    };
    ASSERT_TRUE(QTest::qWaitFor(graded, 12000)) << qualityFrames.size() << " frames, none graded";
    const qsizetype gradedAt = qualityFrames.size();
    const auto connectedStats = [this] {
        QList<QJsonObject> found;
        for (const QJsonObject& event : eventsOf(gateway.debugReports(), QStringLiteral("stats"))) {
            if (event.value("data").toObject().contains("connection"))
                found.append(event);
        }
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [this, gradedAt, &connectedStats] {
            return qualityFrames.size() >= gradedAt + 5 && connectedStats().size() >= 2;
        },
        8000));

    // The breakdown of the set-up, in the call report's log: from the INVITE through the gateway's
    // ringing and answer to the secure media channel.
    const QStringList labels = breakdownOf(call, QStringLiteral("[CallTimings][outbound][standard]"));
    EXPECT_EQ(labels.value(0), "Call Start");
    const qsizetype sent = labels.indexOf("SDP sent to server");
    const qsizetype ringing = labels.indexOf("Remote side ringing");
    const qsizetype answered = labels.indexOf("Call answered by remote side");
    const qsizetype active = labels.indexOf("Call is active");
    EXPECT_TRUE(sent > 0 && ringing > sent && answered > ringing && active > answered)
        << labels.join(", ").toStdString();
    EXPECT_TRUE(labels.contains("Remote description applied"));
    EXPECT_TRUE(labels.contains("Secure media channel established (DTLS)"));
    EXPECT_FALSE(labels.contains("Early media received from server")) << "the far end sent no MEDIA";

    const QList<CallQualityMetrics> frames = qualityFrames;
    call->hangup();
    ASSERT_TRUE(waitForState(call, CallState::DONE()));

    // Quality frames from the engine's statistics. Before the far end's first report there is nothing
    // to grade; the first sample scores the totals since the stream began, whose loss may be -1 and
    // is then ungradable. Every later sample with the far end's report is graded, with sane values.
    bool heardTheFarEnd = false;
    bool heardTheMicrophone = false;
    bool goodSample = false;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const CallQualityMetrics& frame = frames[i];
        SCOPED_TRACE(QStringLiteral("frame %1: %2 mos %3 jitter %4 rtt %5")
                         .arg(i)
                         .arg(rawValue(frame.quality))
                         .arg(frame.mos)
                         .arg(frame.jitter)
                         .arg(frame.rtt)
                         .toStdString());
        ASSERT_TRUE(frame.inboundAudio && frame.outboundAudio);
        EXPECT_GE(frame.inboundAudioLevel, 0.0f);
        EXPECT_LE(frame.inboundAudioLevel, 1.0f);
        EXPECT_GE(frame.outboundAudioLevel, 0.0f);
        EXPECT_LE(frame.outboundAudioLevel, 1.0f);
        heardTheFarEnd = heardTheFarEnd || frame.inboundAudioLevel > 0.05f;
        heardTheMicrophone = heardTheMicrophone || frame.outboundAudioLevel > 0.05f;
        if (!frame.remoteInboundAudio) {
            EXPECT_TRUE(std::isinf(frame.jitter) && std::isinf(frame.rtt) && std::isnan(frame.mos));
            EXPECT_EQ(frame.quality, CallQuality::unknown);
            continue;
        }
        EXPECT_TRUE(frame.jitter >= 0 && frame.jitter < 0.2);
        EXPECT_TRUE(frame.rtt >= 0 && frame.rtt < 0.5);
        if (i == 0 && std::isnan(frame.mos))
            continue;
        EXPECT_TRUE(frame.mos >= 1.0 && frame.mos <= 5.0);
        EXPECT_EQ(frame.quality, MOSCalculator::quality(frame.mos));
        goodSample
            = goodSample || frame.quality == CallQuality::excellent || frame.quality == CallQuality::good;
    }
    EXPECT_TRUE(heardTheFarEnd) << "the far end's tone";
    EXPECT_TRUE(heardTheMicrophone) << "the test tone of the microphone, as its media source reports it";
    EXPECT_TRUE(goodSample) << "a loopback call sounds good";

    // The debug report on the gateway: start, events, stop last.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            const QList<QJsonObject> sent = gateway.debugReports();
            return !sent.isEmpty() && sent.last().value("type") == "debug_report_stop";
        },
        5000));
    QTest::qWait(300);
    const QList<QJsonObject> sentFrames = gateway.debugReports();
    EXPECT_EQ(sentFrames.first().value("type"), "debug_report_start");
    EXPECT_EQ(sentFrames.last().value("type"), "debug_report_stop") << "nothing follows the stop frame";
    for (const QJsonObject& frame : sentFrames) {
        EXPECT_EQ(frame.value("debug_report_id"), reportId);
        EXPECT_FALSE(frame.contains("method"));
    }

    // Every stats event handed over reached the gateway. Those of the first samples may come close
    // together (a completion that is slow lets the next due sample through too); once the call is
    // connected they are about 2 s apart.
    EXPECT_EQ(eventsOf(sentFrames, QStringLiteral("stats")).size(),
        loggedMessagesContaining(
            *capture.sink, QStringLiteral("WebRTCStatsReporter:: Stats sent to socket at "))
            .size());
    const QList<QJsonObject> stats = connectedStats();
    ASSERT_GE(stats.size(), 2);
    QDateTime previous;
    for (const QJsonObject& event : stats) {
        EXPECT_EQ(event.value("peerId"), callId.toUpper());
        const QDateTime at = QDateTime::fromString(event.value("timestamp").toString(), Qt::ISODateWithMs);
        if (previous.isValid()) {
            EXPECT_GE(previous.msecsTo(at), 1800) << "at most one stats event every 2 s";
        }
        previous = at;
        const QJsonObject data = event.value("data").toObject();
        const QJsonObject connection = data.value("connection").toObject();
        EXPECT_EQ(connection.value("local").toObject().value("address"), "127.0.0.1");
        EXPECT_EQ(connection.value("remote").toObject().value("address"), "127.0.0.1");
        const QJsonArray inbound = data.value("audio").toObject().value("inbound").toArray();
        ASSERT_EQ(inbound.size(), 1);
        EXPECT_EQ(inbound[0].toObject().value("kind"), "audio");
    }

    const QList<QJsonObject> added = eventsOf(sentFrames, QStringLiteral("addConnection"));
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first().value("peerId"), callId);
    EXPECT_TRUE(added.first().value("data").toObject().contains("peerConfiguration"));
    EXPECT_FALSE(eventsOf(sentFrames, QStringLiteral("onicecandidate")).isEmpty());
    QStringList iceStates;
    for (const QJsonObject& event : eventsOf(sentFrames, QStringLiteral("oniceconnectionstatechange")))
        iceStates.append(event.value("data").toObject().value("data").toString());
    EXPECT_TRUE(iceStates.contains("connected")) << iceStates.join(' ').toStdString();

    // The shared benchmark: from the far end's answer to the connection, one table; reset at the end.
    const QStringList tables = benchmarkTables();
    ASSERT_EQ(tables.size(), 1);
    EXPECT_TRUE(tables.first().contains("OUTBOUND"));
    for (const char* stamp : {"answer_sdp_received", "remote_description_set", "peer_state_connected"})
        EXPECT_TRUE(tables.first().contains(stamp)) << stamp;
    EXPECT_FALSE(CallTimingBenchmark::shared().isActive());
}

// Early media: the far end's MEDIA, then its ANSWER, each mark the set-up at the moment it came.
TEST_F(DiagnosedCallOnSimulator, TheFarEndsEarlyMediaIsTimedBetweenItsRingingAndItsAnswer)
{
    gateway.farEnd().earlyMedia = true;
    registerWithDiagnostics();
    const std::shared_ptr<Call> call = dialWithQualityFrames();
    ASSERT_TRUE(waitForState(call, CallState::ACTIVE()));

    const QStringList labels = breakdownOf(call, QStringLiteral("[CallTimings][outbound][standard]"));
    const qsizetype ringing = labels.indexOf("Remote side ringing");
    const qsizetype media = labels.indexOf("Early media received from server");
    const qsizetype answered = labels.indexOf("Call answered by remote side");
    EXPECT_TRUE(ringing > 0 && media > ringing && answered > media) << labels.join(", ").toStdString();
    EXPECT_GT(labels.indexOf("Remote SDP received"), ringing);
    EXPECT_GT(labels.indexOf("Call is active"), answered);
    call->hangup();
    ASSERT_TRUE(waitForState(call, CallState::DONE()));
}

} // namespace
} // namespace halyard::test
