// The call report's records as JSON: what is written, what reads back, and what fails.
#include "ReportPrinters.h"

#include <Halyard/diagnostics/CallReportPayload.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace halyard;

namespace {

// The smallest interval that reads back: the later tests show both times are required keys, while
// every other group is optional.
CallReportInterval timesOnly()
{
    return CallReportInterval {"2025-01-31T12:00:00.000Z", "2025-01-31T12:00:05.000Z"};
}

// written is writeReport's output, nullopt when writing fails; expected is the exact compact JSON
// text.
struct WriteCase {
    const char* name;
    std::optional<QByteArray> written;
    std::optional<QByteArray> expected;
};

TEST(CallReportRecords, WriteOnlyTheFieldsThatAreSet)
{
    OutboundAudioStats outbound;
    // The largest qint64 must come out as all 19 digits, not rounded through a double.
    outbound.packetsSent = std::numeric_limits<qint64>::max();
    outbound.active = false;
    outbound.codec = AudioCodecStats {.codecId = "c1", .clockRate = 8000};
    ICECandidateStats candidate;
    candidate.id = "L1";
    candidate.protocolType = "udp";
    CallReportInterval inboundOnly = timesOnly();
    inboundOnly.audio = AudioStats {
        .inbound = InboundAudioStats {.packetsReceived = 1, .bytesReceived = 2, .packetsLost = 0}};
    // The server list is set but empty, so it is written as [] rather than left out.
    CallReportMediaSummary media {.audio = true, .iceServers = QList<CallReportIceServerSummary> {}};

    // The expected texts list keys alphabetically, the order in which Qt writes a QJsonObject. The
    // candidate's protocolType is written under the key "protocol". A payload always writes stats,
    // even when empty. Logs and segment appear only when set, so empty logs give [] and segment 0
    // gives 0.
    const WriteCase cases[] = {
        {"empty record", writeReport(TransportStats {}), "{}"},
        {"outbound", writeReport(outbound),
            R"({"active":false,"codec":{"clockRate":8000,"codecId":"c1"},"packetsSent":9223372036854775807})"},
        {"candidate protocol", writeReport(candidate), R"({"id":"L1","protocol":"udp"})"},
        {"interval times only", writeReport(timesOnly()),
            R"({"intervalEndUtc":"2025-01-31T12:00:05.000Z","intervalStartUtc":"2025-01-31T12:00:00.000Z"})"},
        {"inbound only", writeReport(inboundOnly.audio.value()),
            R"({"inbound":{"bytesReceived":2,"packetsLost":0,"packetsReceived":1}})"},
        {"summary with only a call id", writeReport(CallReportSummary {"c"}), R"({"callId":"c"})"},
        {"empty server list", writeReport(media), R"({"audio":true,"iceServers":[]})"},
        {"payload without logs", writeReport(CallReportPayload {CallReportSummary {"c"}}),
            R"({"stats":[],"summary":{"callId":"c"}})"},
        {"payload with empty logs and segment",
            writeReport(CallReportPayload {CallReportSummary {"c"}, {}, QList<LogEntry> {}, 0}),
            R"({"logs":[],"segment":0,"stats":[],"summary":{"callId":"c"}})"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.written, c.expected);
    }
}

// One NaN nested in the second interval, or an infinite summary duration, makes writeReport return
// nullopt for the whole payload. JSON has no spelling for either value, so nothing partial is
// written.
TEST(CallReportRecords, ANonFiniteFloatAnywhereFailsTheWholePayload)
{
    CallReportInterval interval = timesOnly();
    interval.audio
        = AudioStats {.inbound = InboundAudioStats {.jitterAvg = std::numeric_limits<double>::quiet_NaN()}};
    CallReportPayload payload {CallReportSummary {"c"}, {timesOnly(), interval}};
    EXPECT_EQ(writeReport(payload), std::nullopt);

    payload.stats = {timesOnly()};
    payload.summary.durationSeconds = std::numeric_limits<double>::infinity();
    EXPECT_EQ(writeReport(payload), std::nullopt);

    // Putting a finite value back shows that the failure came from that one field.
    payload.summary.durationSeconds = 1.5;
    EXPECT_NE(writeReport(payload), std::nullopt);
}

// One row: the JSON text and what readReport must return, nullopt meaning the text is rejected.
template <typename R> struct ReadCase {
    QByteArray json;
    std::optional<R> expected;
};

TEST(CallReportRecords, ReadingFollowsTheFieldTypesStrictly)
{
    // Read rules, row by row. null counts as absent. Keys match case-sensitively, and unknown keys
    // are ignored. A whole number such as 32000 fills a double field. An integer field takes only
    // integral numbers within qint64, so "12", 12.5 and 2^63 all fail. A bool field rejects 1, a
    // nested record rejects an array, and the top level must be an object.
    const ReadCase<OutboundAudioStats> outbound[] = {
        {R"({"packetsSent":null})", OutboundAudioStats {}},
        {R"({"PacketsSent":12,"unknown":"x"})", OutboundAudioStats {}},
        {R"({"bytesSent":12,"packetsSent":9223372036854775807})",
            OutboundAudioStats {.packetsSent = std::numeric_limits<qint64>::max(), .bytesSent = 12}},
        {R"({"targetBitrate":32000})", OutboundAudioStats {.targetBitrate = 32000.0}},
        {R"({"packetsSent":"12"})", std::nullopt},
        {R"({"packetsSent":12.5})", std::nullopt},
        {R"({"packetsSent":9223372036854775808})", std::nullopt},
        {R"({"active":1})", std::nullopt},
        {R"({"codec":[]})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const auto& c : outbound) {
        SCOPED_TRACE(c.json.toStdString());
        EXPECT_EQ(readReport<OutboundAudioStats>(c.json), c.expected);
    }

    // Reading uses the same key as writing, "protocol", so the field's own name is treated as just
    // an unknown key.
    const ReadCase<ICECandidateStats> candidates[] = {
        {R"({"protocol":"tcp"})", ICECandidateStats {.protocolType = "tcp"}},
        {R"({"protocolType":"tcp"})", ICECandidateStats {}},
    };
    for (const auto& c : candidates) {
        SCOPED_TRACE(c.json.toStdString());
        EXPECT_EQ(readReport<ICECandidateStats>(c.json), c.expected);
    }
}

TEST(CallReportRecords, RequiredKeysOfIntervalSummaryAndPayload)
{
    // Extra keys beside the two times are ignored, but a missing end time fails the read.
    const QByteArray interval = R"({"intervalStartUtc":"a","intervalEndUtc":"b","x":1})";
    EXPECT_EQ(readReport<CallReportInterval>(interval), (CallReportInterval {"a", "b"}));
    EXPECT_EQ(readReport<CallReportInterval>(R"({"intervalStartUtc":"a"})"), std::nullopt);

    // A payload needs a summary with a callId and a stats array, while null for an optional field
    // such as state or logs reads as absent. One unfit nested record anywhere rejects the whole
    // payload: the server entry, the settings block, or an interval without its end time.
    const ReadCase<CallReportPayload> payloads[] = {
        {R"({"summary":{"callId":"c","state":null},"stats":[],"logs":null})",
            CallReportPayload {CallReportSummary {"c"}}},
        {R"({"summary":{"callId":"c"}})", std::nullopt},
        {R"({"summary":{},"stats":[]})", std::nullopt},
        {R"({"stats":[]})", std::nullopt},
        {R"({"summary":{"callId":"c","clientSummary":{"media":{"iceServers":[{"urls":[],"hasUsername":true}]}}},"stats":[]})",
            std::nullopt},
        {R"({"summary":{"callId":"c","clientSummary":{"callReports":{"enabled":true,"intervalMs":5000,"flushIntervalMs":180000,"debugLogLevel":"debug"}}},"stats":[]})",
            std::nullopt},
        {R"({"summary":{"callId":"c"},"stats":[{"intervalStartUtc":"a"}]})", std::nullopt},
    };
    for (const auto& c : payloads) {
        SCOPED_TRACE(c.json.toStdString());
        EXPECT_EQ(readReport<CallReportPayload>(c.json), c.expected);
    }
}

TEST(CallReportRecords, AFullPayloadReadsBackAsWritten)
{
    // Every optional group is filled at least in part, so a field the reader skipped or renamed
    // would break the round trip.
    CallReportInterval interval = timesOnly();
    interval.audio = AudioStats {OutboundAudioStats {.packetsSent = 5,
                                     .bytesSent = 6,
                                     .audioLevelAvg = 0.15,
                                     .mediaSource = AudioMediaSourceStats {.id = "S", .audioLevel = 0.5}},
        InboundAudioStats {.packetsReceived = 1,
            .bytesReceived = 2,
            .packetsLost = 3,
            .jitterAvg = 2.5,
            .codec = AudioCodecStats {.codecId = "C", .mimeType = "audio/G722", .payloadType = 9}}};
    interval.connection = ConnectionStats {.roundTripTimeAvg = 0.1833,
        .currentRoundTripTime = 0.2,
        .roundTripTimeSource = "candidate-pair.currentRoundTripTime"};
    interval.ice = ICECandidatePairStats {.id = "P",
        .nominated = true,
        .local = ICECandidateStats {.id = "L", .address = "127.0.0.1", .port = 5000, .protocolType = "udp"}};
    interval.transport = TransportStats {.dtlsState = "connected", .selectedCandidatePairChanges = 1};
    interval.mediaPlayout = MediaPlayoutStats {.totalSamplesCount = 8000};
    // 1.0 / 3.0 checks that a double with many digits survives writing and reading unchanged.
    interval.remoteRtcp
        = RemoteRTCPStats {RemoteInboundRTCPStats {.jitter = 2.0, .roundTripTimeAvg = 1.0 / 3.0},
            RemoteOutboundRTCPStats {.reportsCount = 4}};
    const CallReportSummary summary {.callId = "c",
        .durationSeconds = 7.25,
        .sdkVersion = "4.2.3",
        .clientSummary = CallReportClientSummary {CallReportConnectionSummary {},
            CallReportMediaSummary {
                .iceServers = QList<CallReportIceServerSummary> {{{"stun:h:3478"}, false, false}}},
            CallReportSettingsSummary {true, 5000, 180000, "debug", 1000}}};
    // The second interval holds only its times, so a full interval and a minimal one share one
    // list. The payload also carries segment 2 and one log entry with a typed metadata map.
    const CallReportPayload payload {summary, {interval, timesOnly()},
        QList<LogEntry> {{"t", "info", "m", QMap<QString, AnyCodable> {{"k", AnyCodable(qint64(1))}}}}, 2};

    const std::optional<QByteArray> json = writeReport(payload);
    ASSERT_NE(json, std::nullopt);
    EXPECT_EQ(readReport<CallReportPayload>(*json), payload);
    // A connection summary that is set but has no fields is written as an empty object, not
    // dropped, which is why the payload reads back equal.
    EXPECT_TRUE(json->contains(R"("connection":{})"));
}

} // namespace
