// The call-report collector on a scripted engine and a virtual clock: sampling, intervals, the
// flush rule, segments and the final report, log capture, and the hand-over to the uploader.
#include "CallReportBench.h"
#include "FakeRTCEngine.h"
#include "ReportPrinters.h"
#include "StatsFixture.h"

#include <Halyard/diagnostics/CallReportChunks.h>
#include <Halyard/diagnostics/ZuzidaCallReportCollector.h>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

using namespace halyard;

namespace {

// Ids of the outbound and inbound RTP entries in the captured report. setValue uses them to change
// the byte counts, jitter and packet counts that the collector reads on each sample.
const QString kOutbound = QStringLiteral("rtp-outbound-stream-stats_524133444");
const QString kInbound = QStringLiteral("rtp-inbound-stream-stats_2543384183");

// Each test gets a fresh fake peer connection whose statistics answer starts as the captured
// report. Collectors are built on the bench's virtual clock and uploader, so advancing the clock
// drives every timer and request.
class CollectorFixture : public CallReportBench {
protected:
    void SetUp() override
    {
        CallReportBench::SetUp();
        // The engine answers every statistics request with this report until a test edits it with
        // setValue or by hand.
        connection->statisticsReport = capturedStatistics();
    }

    // The bench clock fills both clock slots of the environment and the bench uploader receives
    // every payload. The default log configuration is enabled at level debug, so the collector's
    // own start entry is captured.
    std::shared_ptr<ZuzidaCallReportCollector> make(
        CallReportConfig config = {}, LogCollectorConfig logConfig = {true, "debug", 1000})
    {
        return ZuzidaCallReportCollector::create(
            config, logConfig, CallReportEnvironment {clock, clock, uploader});
    }

    // Sets a value of one entry of the report the engine answers with from now on.
    void setValue(const QString& id, const QString& key, const QVariant& value)
    {
        // Using operator[] creates an empty entry for an unknown id. insert replaces an existing
        // key, so the latest call decides what the next sample reads.
        connection->statisticsReport.statistics[id].values.insert(key, value);
    }

    std::shared_ptr<test::FakePeerConnection> connection
        = std::make_shared<test::FakePeerConnection>(RTCConfiguration {}, RTCMediaConstraints {});
};

TEST_F(CollectorFixture, IntervalsCloseAtTheirLengthAndAbut)
{
    const auto collector = make();
    // With the default completion the engine's answer arrives inside the same clock advance, so
    // intervals are buffered as soon as the clock passes their end.
    collector->start(connection);
    EXPECT_TRUE(messages().contains(
        "ZuzidaCallReportCollector: Starting stats collection (interval: 5.0s, logCollectorActive: true)"));
    // Stopping a millisecond short of the 5 s interval shows that no request goes out early. The
    // very next millisecond sends the first one.
    clock->advance(4.999);
    EXPECT_EQ(connection->statisticsRequests, 0);
    clock->advance(0.001);
    EXPECT_EQ(connection->statisticsRequests, 1);
    clock->advance(5.0);
    const QList<CallReportInterval> intervals = collector->bufferedIntervals();
    ASSERT_EQ(intervals.size(), 2);
    EXPECT_EQ(intervals.at(0).intervalStartUtc, "2025-01-31T12:00:00.000Z");
    EXPECT_EQ(intervals.at(0).intervalEndUtc, "2025-01-31T12:00:05.000Z");
    // Each interval starts at the exact end time of the one before, so consecutive intervals leave
    // no gap and do not overlap.
    EXPECT_EQ(intervals.at(1).intervalStartUtc, intervals.at(0).intervalEndUtc);
    EXPECT_EQ(intervals.at(1).intervalEndUtc, "2025-01-31T12:00:10.000Z");
    ASSERT_TRUE(intervals.at(0).audio && intervals.at(0).connection && intervals.at(0).remoteRtcp);
    EXPECT_EQ(intervals.at(0).audio->outbound->codec->mimeType, "audio/G722");
    EXPECT_EQ(intervals.at(0).remoteRtcp->inbound->jitter, 1.875);
    EXPECT_TRUE(messages().contains("ZuzidaCallReportCollector: Interval #2 collected (jitter: 1.75ms, rtt: "
                                    "0.0013s, outPkts: 14, inPkts: 14, lost: -1)"));
}

TEST_F(CollectorFixture, AReportBeforeTheFullIntervalLeavesItOpen)
{
    const auto collector = make();
    // With manual completion, answers arrive only when the test calls completeAll, so the test
    // picks the moment each sample is taken.
    connection->completion = test::FakePeerConnection::Completion::Manual;
    // Starting at 0.01 s puts the interval start at 12:00:00.010. Requests then go out at 1.01,
    // 2.01, 3.01 and 4.01 s once fast sampling is on.
    clock->advance(0.01);
    collector->start(connection);
    collector->setMediaVerificationSampling(true);
    for (int second = 1; second <= 3; ++second) {
        clock->advance(1.0);
        connection->completeAll();
    }
    // The fourth request is answered 4.99 s after the interval began: it stays open.
    clock->advance(1.0);
    // The clock now reads 5.00 s. The request from 4.01 s is answered here, 4.99 s into the
    // interval, so the interval must not close yet.
    clock->advance(0.99);
    connection->completeAll();
    EXPECT_TRUE(collector->bufferedIntervals().isEmpty());
    // At 5.01 s a new request goes out. Its answer lands exactly 5.0 s after the interval began,
    // which closes it with the end time 12:00:05.010.
    clock->advance(0.01);
    connection->completeAll();
    ASSERT_EQ(collector->bufferedIntervals().size(), 1);
    EXPECT_EQ(collector->bufferedIntervals().at(0).intervalEndUtc, "2025-01-31T12:00:05.010Z");
}

TEST_F(CollectorFixture, FastSamplingTicksEverySecondWhileIntervalsKeepTheirLength)
{
    const auto collector = make();
    collector->start(connection);
    // Media verification sampling asks once a second. The 5 s interval still closes on its own
    // schedule: 5 requests but only 1 interval.
    collector->setMediaVerificationSampling(true);
    clock->advance(5.0);
    EXPECT_EQ(connection->statisticsRequests, 5);
    EXPECT_EQ(collector->bufferedIntervals().size(), 1);
    collector->setMediaVerificationSampling(false);
    // Back at the 5 s cadence, 10 more seconds add requests at 10 s and 15 s only, which gives 7.
    clock->advance(10.0);
    EXPECT_EQ(connection->statisticsRequests, 7);

    // This collector shares the connection, so the count keeps growing. From 15 s to 17 s it asks
    // at 16 s and 17 s, while the first collector's next request is not due until 20 s. The total
    // of 9 shows that fast sampling on a 1 s interval still asks once a second.
    const auto oneSecond = make(CallReportConfig {true, 1.0});
    oneSecond->start(connection);
    oneSecond->setMediaVerificationSampling(true);
    clock->advance(2.0);
    EXPECT_EQ(connection->statisticsRequests, 9);
}

// One row of the table below: the interval handed to the collector and the interval it is expected
// to use after correction.
struct IntervalCase {
    const char* name;
    double configured;
    double used;
};

// An interval that is no positive number, or one so short that the engine would be asked many
// times a second, is not taken as it stands.
TEST_F(CollectorFixture, TheIntervalIsAtLeastASecondAndTheDefaultForNoPositiveNumber)
{
    // Zero, negative, NaN or infinite values fall back to the 5 s default. Positive values under a
    // second are raised to 1 s, and huge values are capped at 3600 s. Each corrected value is
    // expected to log exactly one warning.
    const IntervalCase cases[] = {
        {"zero", 0.0, 5.0},
        {"negative", -5.0, 5.0},
        {"not a number", std::nan(""), 5.0},
        {"infinite", HUGE_VAL, 5.0},
        {"below half a millisecond", 0.0004, 1.0},
        {"a quarter second", 0.25, 1.0},
        {"too long to count in milliseconds", 1e300, 3600.0},
        {"one second", 1.0, 1.0},
        {"an hour", 3600.0, 3600.0},
    };
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The connection is shared across cases, so its request count is reset for each case.
        connection->statisticsRequests = 0;
        // The warning count before this collector is built lets the check see only the warning
        // this case adds.
        const qsizetype warned = messagesContaining("is not usable, sampling every").size();
        const auto collector = make(CallReportConfig {true, c.configured});
        EXPECT_EQ(collector->config().interval, c.used);
        EXPECT_EQ(messagesContaining("is not usable, sampling every").size() - warned,
            c.configured == c.used ? 0 : 1);
        collector->start(connection);
        clock->advance(10.0);
        // Over 10 s, 5 s gives int(2.0) = 2 requests, 1 s gives 10, and 3600 s gives int(0.0028) =
        // 0.
        EXPECT_EQ(connection->statisticsRequests, int(10.0 / c.used));
        // The smallest usable interval is 1 s, so 10 s can hold at most 10 intervals.
        EXPECT_LE(collector->bufferedIntervals().size(), 10);
    }
    EXPECT_TRUE(messages().contains(
        "ZuzidaCallReportCollector: Report interval 0.0s is not usable, sampling every 5.0s"));
}

TEST_F(CollectorFixture, SamplesGiveLevelsJitterRoundTripsAndBitratesOnTheSteadyClock)
{
    const auto collector = make();
    collector->start(connection);
    collector->setMediaVerificationSampling(true);
    const std::pair<qint64, double> outboundBytes[]
        = {{1000, 0.004}, {3000, 0.0}, {500, 0.02}, {1500, 0.0}, {2500, 0.0}};
    // Values are set before each one-second advance, so the sample at 1 s reads the first pair and
    // the sample at 5 s reads the last.
    for (const auto& [bytes, jitter] : outboundBytes) {
        setValue(kOutbound, "bytesSent", bytes);
        setValue(kInbound, "jitter", jitter);
        clock->advance(1.0);
    }
    const QList<CallReportInterval> intervals = collector->bufferedIntervals();
    ASSERT_EQ(intervals.size(), 1);
    // In bits per second the three deltas are 2000·8 = 16000, 1000·8 = 8000 and 8000. Their mean,
    // 32000/3 = 10666.666…, is expected rounded to four decimals, 10666.6667. bytesSent is the
    // last reading taken.
    const OutboundAudioStats outbound = *intervals.at(0).audio->outbound;
    // 2000 bytes in 1 s, then a counter reset (no sample), then 1000 bytes per second twice.
    EXPECT_EQ(
        outbound.bitrateAvg, (16000.0 + 8000.0 + 8000.0) / 3.0 == 10666.666666666666 ? 10666.6667 : 0.0);
    EXPECT_EQ(outbound.bytesSent, 2500);
    EXPECT_EQ(outbound.audioLevelAvg, 0.3125);
    const InboundAudioStats inbound = *intervals.at(0).audio->inbound;
    // The jitter readings in ms are 4, 0, 20, 0 and 0. The expected 12.0 is the mean of the two
    // nonzero readings, (4 + 20)/2, so zero readings are not counted here.
    EXPECT_EQ(inbound.jitterAvg, 12.0);
    // The inbound byte count keeps its captured value, so every inbound delta is zero.
    EXPECT_EQ(inbound.bitrateAvg, 0.0);
    EXPECT_EQ(inbound.audioLevelAvg, 0.3126);
    EXPECT_EQ(intervals.at(0).connection->roundTripTimeAvg, 0.0013);
}

TEST_F(CollectorFixture, TheOutboundLevelComesFromTheSourceElseTheTrack)
{
    const auto collector = make();
    collector->start(connection);
    // With no level on the media source entry, the outbound level has to come from the track entry
    // named by the outbound entry's trackId.
    connection->statisticsReport.statistics["media-source-audio0"].values.remove("audioLevel");
    connection->statisticsReport.statistics["media-source-audio0"].values.insert("kind", "audio");
    connection->statisticsReport.statistics.insert("media-source-audio0-track",
        RTCStatistics {"media-source-audio0-track", "track", 0, {{"audioLevel", 0.5}}});
    setValue(kOutbound, "trackId", "media-source-audio0-track");
    clock->advance(5.0);
    EXPECT_EQ(collector->bufferedIntervals().value(0).audio->outbound->audioLevelAvg, 0.5);
}

// An optional id to look up and the level expected, or nullopt where no level should be found.
struct LevelCase {
    const char* name;
    std::optional<QString> id;
    std::optional<double> expected;
};

TEST(CallReportAudioLevel, IsTheNumberUnderTheEntryTheIdNames)
{
    const QMap<QString, RTCStatistics> statistics {
        {"a", RTCStatistics {"a", "track", 0, {{"audioLevel", 0.25}}}},
        {"b", RTCStatistics {"b", "track", 0, {{"audioLevel", "0.25"}}}},
        {"c", RTCStatistics {"c", "track", 0, {{"totalAudioEnergy", 1.0}}}},
        {"d", RTCStatistics {"d", "track", 0, {{"audioLevel", qint64(1)}}}},
    };
    // Only numeric values count: a double or an integer gives a level. A numeric string, an entry
    // without audioLevel, an unknown id or no id at all gives nullopt.
    const LevelCase cases[] = {
        {"number", "a", 0.25},
        {"integer", "d", 1.0},
        {"text", "b", std::nullopt},
        {"no level", "c", std::nullopt},
        {"no such entry", "z", std::nullopt},
        {"no id", std::nullopt, std::nullopt},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZuzidaCallReportCollector::audioLevel(statistics, c.id), c.expected);
    }
}

TEST_F(CollectorFixture, The361stIntervalDropsTheFirst)
{
    // With a 1 s interval, 361 s produce 361 intervals. The buffer keeps 360 of them, so the
    // interval starting at 12:00:00 is the one dropped.
    const auto collector = make(CallReportConfig {true, 1.0});
    collector->start(connection);
    clock->advance(361.0);
    const QList<CallReportInterval> intervals = collector->bufferedIntervals();
    ASSERT_EQ(intervals.size(), 360);
    EXPECT_EQ(intervals.first().intervalStartUtc, "2025-01-31T12:00:01.000Z");
    EXPECT_EQ(messagesContaining("Buffer size limit reached, removing oldest entry").size(), 1);
    // The number in the collected line follows the buffer size. The 360th and 361st intervals are
    // therefore both logged as #360.
    EXPECT_EQ(messagesContaining("ZuzidaCallReportCollector: Interval #360 collected").size(), 2);
    // Without a flush handler the threshold line comes after every interval once 180 s have passed.
    EXPECT_EQ(messagesContaining("ZuzidaCallReportCollector: Flush threshold reached").size(), 361 - 179);
    // At the 180th interval only the elapsed limit is reached. The 180 intervals are under the
    // 300-interval limit, and the one captured line (the start entry) is under 800.
    EXPECT_TRUE(messages().contains("ZuzidaCallReportCollector: Flush threshold reached (stats: 180/300, "
                                    "logs: 1/800, elapsed: 180/180s)"));
}

TEST_F(CollectorFixture, SegmentsAreNumberedAndTheFinalReportTakesTheNextNumber)
{
    const auto collector = make();
    QList<CallReportPayload> segments;
    // The handler calls back into the collector from inside its flush notification and keeps each
    // segment that flushSegment returns.
    collector->onFlushNeeded = [&collector, &segments]() {
        if (const std::optional<CallReportPayload> segment = collector->flushSegment(CallReportSummary {"c"}))
            segments.append(*segment);
    };
    collector->start(connection);
    // With 5 s intervals, 360 s give 72 intervals. The 180 s elapsed limit triggers a flush of 36
    // intervals twice.
    clock->advance(360.0);
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments.at(0).segment, 0);
    EXPECT_EQ(segments.at(0).stats.size(), 36);
    // The first segment takes the log lines captured so far, starting with the start entry. The
    // second finds none.
    EXPECT_EQ(segments.at(0).logs.value().first().message,
        "CallReportCollector: Starting stats and log collection");
    EXPECT_EQ(segments.at(1).segment, 1);
    EXPECT_EQ(segments.at(1).stats.size(), 36);
    EXPECT_TRUE(segments.at(1).logs.value().isEmpty());
    EXPECT_TRUE(messages().contains("ZuzidaCallReportCollector: Flushing segment 1 (stats: 36, logs: 0)"));

    // Nothing buffered: no segment, and no number used up.
    EXPECT_EQ(collector->flushSegment(CallReportSummary {"c"}), std::nullopt);

    // One more interval is buffered, and the final report takes segment number 2, one past the
    // last flushed segment.
    clock->advance(5.0);
    collector->stop();
    collector->postFinalReport(CallReportSummary {"c"}, "report-1", signalingUrl(), std::nullopt);
    EXPECT_TRUE(messages().contains("ZuzidaCallReportCollector: Posting final report (intervals: 1, "
                                    "logEntries: 0, segment: 2, callId: c)"));
    // The upload runs on the uploader's worker, so the test turns the event loop until the inbox
    // receives it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return inbox.reports().size() == 1; }, 5000));
    const std::optional<CallReportPayload> final = readReport<CallReportPayload>(inbox.reports().at(0).body);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->segment, 2);
    // The buffer still holds the interval after the final post, which is why a second post would
    // send it again.
    EXPECT_EQ(final->stats, collector->bufferedIntervals());

    // A second final report would repeat these intervals under the same number.
    EXPECT_TRUE(collector->hasPostedFinalReport());
    collector->postFinalReport(CallReportSummary {"c"}, "report-1", signalingUrl(), std::nullopt);
    EXPECT_TRUE(
        messages().contains("ZuzidaCallReportCollector: Final report already posted, not posting another"));
    EXPECT_EQ(messagesContaining("ZuzidaCallReportCollector: Posting final report").size(), 1);
    EXPECT_EQ(messagesContaining("ZuzidaCallReportCollector: Sending payload").size(), 1);
}

TEST_F(CollectorFixture, AfterStopNoIntervalIsFlushedAgain)
{
    const auto collector = make();
    int flushes = 0;
    collector->onFlushNeeded = [&flushes]() { ++flushes; };
    collector->start(connection);
    // 175 s give 35 requests, all answered at once. The request at 180 s is then held back until
    // completeAll.
    clock->advance(175.0);
    connection->completion = test::FakePeerConnection::Completion::Manual;
    clock->advance(5.0);
    connection->completeAll();
    // Answering the 180 s request buffers the 36th interval and reaches the elapsed limit. The
    // handler here only counts and takes nothing.
    EXPECT_EQ(flushes, 1);
    collector->stop();
    // Stop sends one more request beyond the 36 made on the clock, which gives 37.
    EXPECT_EQ(connection->statisticsRequests, 37);
    collector->postFinalReport(CallReportSummary {"c"}, "report-1", signalingUrl(), std::nullopt);
    clock->advance(5.0);
    connection->completeAll();
    // The late answer to stop's request is still buffered, giving 37. It raises no flush, and no
    // segment can be taken after stop and the final post.
    EXPECT_EQ(collector->bufferedIntervals().size(), 37);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(collector->flushSegment(CallReportSummary {"c"}), std::nullopt);
    ASSERT_TRUE(settle());
}

TEST_F(CollectorFixture, AStatisticsRequestWithoutAnswerDoesNotEndSampling)
{
    const auto collector = make();
    connection->completion = test::FakePeerConnection::Completion::Manual;
    collector->start(connection);
    // The request at 5 s is never answered. At 10 s it is still pending, so no second request is
    // sent.
    clock->advance(10.0);
    EXPECT_EQ(connection->statisticsRequests, 1);
    // At 15 s the pending request is given up with a warning and a new one is sent.
    clock->advance(5.0);
    EXPECT_EQ(connection->statisticsRequests, 2);
    EXPECT_EQ(messagesContaining("Statistics request got no answer, sampling goes on").size(), 1);
    // The late answer of the first request is not counted; the second one's is.
    connection->completeNext();
    EXPECT_TRUE(collector->bufferedIntervals().isEmpty());
    connection->completeNext();
    EXPECT_EQ(collector->bufferedIntervals().size(), 1);
}

TEST_F(CollectorFixture, EachSampleReportsItsInboundPacketCount)
{
    const auto collector = make();
    QList<qint64> counts;
    collector->onInboundRtpSample = [&counts](qint64 count) { counts.append(count); };
    collector->start(connection);
    clock->advance(5.0);
    // Each sample reports the packetsReceived it read: 14 from the captured report at 5 s, then
    // 300 at 10 s.
    setValue(kInbound, "packetsReceived", qint64(300));
    clock->advance(5.0);
    EXPECT_EQ(counts, (QList<qint64> {14, 300}));
}

TEST_F(CollectorFixture, ADisabledCollectorCapturesLinesButNeitherSamplesNorPosts)
{
    // The collector is disabled with log level info. No statistics are requested and no start
    // entry is captured.
    const auto collector = make(CallReportConfig {false, 5.0}, LogCollectorConfig {true, "info", 1000});
    collector->start(connection);
    clock->advance(10.0);
    EXPECT_EQ(connection->statisticsRequests, 0);
    EXPECT_TRUE(messagesContaining("Starting stats collection").isEmpty());
    // The debug line falls below info and is dropped. The warn line keeps its context, and the
    // logInfo line is captured as well. That leaves the two lines counted as totalLogs.
    collector->log("debug", "dropped below the level");
    collector->log("warn", "kept", QVariantMap {{"n", qint64(1)}});
    collector->logInfo({"timing line"});
    collector->stop();
    collector->postFinalReport(CallReportSummary {"c"}, "report-1", signalingUrl(), std::nullopt);
    const QStringList lines = messages();
    EXPECT_TRUE(lines.contains("ZuzidaCallReportCollector: Stopped stats collection (totalIntervals: 0, "
                               "totalLogs: 2, duration: 10.0s)"));
    EXPECT_TRUE(lines.contains(
        "ZuzidaCallReportCollector: Skipping report post (enabled: false, stats: 0, logs: 2)"));
    // Duration runs from start to stop on the virtual clock even when sampling is off.
    EXPECT_EQ(collector->durationSeconds(), 10.0);
    EXPECT_EQ(collector->capturedLogs().value(0).context,
        (std::optional<QMap<QString, AnyCodable>>(QMap<QString, AnyCodable> {{"n", AnyCodable(qint64(1))}})));
}

TEST_F(CollectorFixture, TheStartEntryCarriesTheIntervalAndLevelAndForcedLinesPassAnyLevel)
{
    // With level error, both the warn line and the start entry are filtered out, while the lines
    // given to logInfo are kept.
    const auto collector = make(CallReportConfig {true, 5.0}, LogCollectorConfig {true, "error", 1000});
    collector->start(connection);
    collector->log("warn", "below error");
    collector->logInfo({"[CallTimings][a]", "[CallTimings][b]"});
    QStringList captured;
    for (const LogEntry& entry : collector->capturedLogs())
        captured.append(entry.message);
    EXPECT_EQ(captured, (QStringList {"[CallTimings][a]", "[CallTimings][b]"}));

    const auto debug = make();
    debug->start(connection);
    const LogEntry start = debug->capturedLogs().value(0);
    EXPECT_EQ(start.message, "CallReportCollector: Starting stats and log collection");
    // The start entry's context records the configured interval and log level.
    EXPECT_EQ(start.context,
        (std::optional<QMap<QString, AnyCodable>>(QMap<QString, AnyCodable> {
            {"interval", AnyCodable(5.0)}, {"logLevel", AnyCodable(QString("debug"))}})));
}

TEST_F(CollectorFixture, TheFinalReportIsPersistedWhenTheCollectorGoesRightAfter)
{
    auto collector = make();
    collector->start(connection);
    clock->advance(5.0);
    collector->stop();
    collector->postFinalReport(CallReportSummary {"c"}, "report-1", signalingUrl(), "sdk-1");
    // The collector is destroyed right after posting. The report still arrives, so the hand-over
    // must carry everything the upload needs.
    collector.reset();
    ASSERT_TRUE(QTest::qWaitFor([this] { return inbox.reports().size() == 1; }, 5000));
    const CallReportInbox::Report report = inbox.reports().at(0);
    // The last argument of postFinalReport is sent as the x-voice-sdk-id header.
    EXPECT_EQ(report.header("x-voice-sdk-id"), "sdk-1");
    const std::optional<CallReportPayload> payload = readReport<CallReportPayload>(report.body);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->stats.size(), 1);
    // No segment was flushed before, so the final report carries no segment number, unlike the
    // numbered final report when segments came before.
    EXPECT_EQ(payload->segment, std::nullopt);
    EXPECT_EQ(payload->logs->size(), 1);
}

// A full report takes tens of milliseconds to encode: the call's thread only hands it over, and the
// uploader's worker encodes and writes it while the main thread is busy with something else.
TEST_F(CollectorFixture, AFinalReportIsEncodedAndWrittenOffTheCallsThread)
{
    // The log cap of 2000 entries keeps all 1500 lines, about 1000 characters of context each, so
    // any trimming happens only while encoding.
    const auto collector = make(CallReportConfig {}, LogCollectorConfig {true, "debug", 2000});
    collector->start(connection);
    for (int i = 0; i < 1500; ++i)
        collector->log("info", "line " + QString::number(i), QVariantMap {{"text", QString(1000, u'x')}});
    clock->advance(5.0);
    collector->stop();
    collector->postFinalReport(CallReportSummary {"c"}, "report-1", signalingUrl(), std::nullopt);
    // The call returns without encoding: no lines have been dropped yet and no file has been
    // written.
    EXPECT_TRUE(messagesContaining("Dropped").isEmpty()) << "the log block is bounded with the encoding";
    EXPECT_TRUE(files().isEmpty());

    // The main thread turns no event while the chunk is encoded and written.
    QElapsedTimer waited;
    waited.start();
    // The thread sleeps without running the event loop. A file that appears anyway was written by
    // the uploader's worker.
    while (files().isEmpty() && waited.elapsed() < 5000)
        QThread::msleep(10);
    EXPECT_EQ(files().size(), 1);
    EXPECT_TRUE(messagesContaining("Persisted").isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([this] { return inbox.reports().size() == 1; }, 5000));
    EXPECT_EQ(messagesContaining("ZuzidaCallReportCollector: Dropped ").size(), 1);
    const std::optional<CallReportPayload> payload
        = readReport<CallReportPayload>(inbox.reports().at(0).body);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->stats.size(), 1);
    EXPECT_LE(report::encode(*payload).size(), 2 * kCallReportLogBlockLimit);
    EXPECT_EQ(payload->logs->last().message, "line 1499");
    ASSERT_TRUE(settle());
}

TEST_F(CollectorFixture, LinesCapturedWhileAReportIsWrittenStayForTheNextOne)
{
    const auto collector = make();
    collector->start(connection);
    clock->advance(5.0);
    // The segment takes the start entry, and the line logged after it stays captured for the next
    // report.
    const std::optional<CallReportPayload> segment = collector->flushSegment(CallReportSummary {"c"});
    ASSERT_TRUE(segment);
    collector->sendPayload(*segment, "report-1", signalingUrl(), std::nullopt);
    collector->log("info", "after the segment was taken");
    ASSERT_TRUE(QTest::qWaitFor([this] { return inbox.reports().size() == 1; }, 5000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(collector->capturedLogs().size(), 1);

    // The final report takes the remaining line. The line logged after the hand-over is left
    // behind alone.
    collector->postFinalReport(CallReportSummary {"c"}, "report-1", signalingUrl(), std::nullopt);
    collector->log("info", "after the final report was taken");
    ASSERT_TRUE(QTest::qWaitFor([this] { return inbox.reports().size() == 2; }, 5000));
    ASSERT_TRUE(settle());
    const QList<LogEntry> left = collector->capturedLogs();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.at(0).message, "after the final report was taken");
}

TEST_F(CollectorFixture, ANonFiniteEngineValueFailsThePayloadAndNothingIsWritten)
{
    const auto collector = make();
    collector->start(connection);
    // A NaN in the remote inbound entry reaches the payload. Encoding on the worker fails, so no
    // file and no request are produced.
    setValue("rtp-remote-inbound-stream-stats_524133444", "fractionLost", std::nan(""));
    clock->advance(5.0);
    collector->stop();
    collector->postFinalReport(CallReportSummary {"c"}, "report-1", signalingUrl(), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            return messagesContaining("ZuzidaCallReportCollector: Failed to encode payload: ").size() == 1;
        },
        5000));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(inbox.reports().isEmpty());
    EXPECT_EQ(collector->capturedLogs().size(), 1);
}

// One call to sendPayload with a host, report id and SDK id, and the line it is expected to log.
struct SendCase {
    const char* name;
    QString host;
    QString callReportId;
    std::optional<QString> voiceSdkId;
    const char* line;
};

TEST_F(CollectorFixture, UnsafeHostsAndHeaderValuesSendNothing)
{
    // Each case is refused before anything is written. A ws host other than loopback is mapped to
    // an http endpoint at /call_report and refused, and header values with line breaks or spaces
    // are refused.
    const SendCase cases[] = {
        {"not a URL", "ws://exa mple", "r", std::nullopt,
            "ZuzidaCallReportCollector: Invalid host URL: ws://exa mple"},
        {"plain http to another host", "ws://rtc.example.com", "r", std::nullopt,
            "ZuzidaCallReportCollector: Not sending report to an endpoint that is neither https nor "
            "loopback: "
            "http://rtc.example.com/call_report"},
        {"a line break in the report id", signalingUrl(), "r\r\nx-evil: 1", std::nullopt,
            "ZuzidaCallReportCollector: Not sending report with an invalid x-call-report-id value"},
        {"a space in the SDK id", signalingUrl(), "r", "sdk 1",
            "ZuzidaCallReportCollector: Not sending report with an invalid x-voice-sdk-id value"},
    };
    const auto collector = make();
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        collector->sendPayload(
            CallReportPayload {CallReportSummary {"c"}}, c.callReportId, c.host, c.voiceSdkId);
        EXPECT_TRUE(messages().contains(c.line));
    }
    ASSERT_TRUE(settle());
    EXPECT_TRUE(files().isEmpty());
    // The rejected report id never reaches the log, so the refusal line does not repeat the header
    // value.
    EXPECT_FALSE(messages().join('\n').contains("x-evil"));
}

// The host comes printable from the call, and is printed as it came: read again as text, a host
// without a dot and an "@" in the query once lost the host.
TEST_F(CollectorFixture, TheSendingLineNamesTheHostAsItCame)
{
    // 127.0.0.1 written as one number: a loopback host without a dot.
    const int port = QUrl(signalingUrl()).port();
    // The query holds an "@", and the host has no dot.
    const QString host = QStringLiteral("ws://2130706433:%1/socket?contact=a@b.example").arg(port);
    const auto collector = make();
    collector->sendPayload(CallReportPayload {CallReportSummary {"c"}}, "report-1", host, std::nullopt);
    // The host is printed unchanged. The endpoint is derived from it with http instead of ws, the
    // dotted loopback address and /call_report in place of the path and query.
    EXPECT_EQ(messagesContaining("ZuzidaCallReportCollector: Sending payload (host: " + host
                  + QStringLiteral(", endpoint: http://127.0.0.1:%1/call_report,").arg(port))
                  .size(),
        1)
        << messages().join('\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([this] { return inbox.reports().size() == 1; }, 5000));
    ASSERT_TRUE(settle());
}

} // namespace
