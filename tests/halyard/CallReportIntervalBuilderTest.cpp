// Building one call-report interval from the sample that closes it and the interval's samples.
#include "ReportPrinters.h"

#include <Halyard/diagnostics/CallReportIntervalBuilder.h>

#include <gtest/gtest.h>

using namespace halyard;

namespace {

// One table row: the samples fed to reportAverage and the value it must return, nullopt when there
// is nothing to average.
struct AverageCase {
    QList<double> samples;
    std::optional<double> expected;
};

TEST(CallReportIntervalBuilder, AveragesRoundToFourPlacesHalvesAwayFromZero)
{
    // Worked rows: 0.1, 0.2 and 0.25 sum to 0.55, and a third of that, 0.18333…, is kept as
    // 0.1833. 0.03125 lies exactly halfway, so it goes to 0.0313 and its negative to -0.0313:
    // halves move away from zero in both signs. Results such as 3 and 16000.5 carry no padding
    // digits. An empty list gives no average at all rather than zero.
    const AverageCase cases[] = {
        {{0.1, 0.2}, 0.15},
        {{0.12345}, 0.1235},
        {{0.1, 0.2, 0.25}, 0.1833},
        {{0.03125}, 0.0313},
        {{-0.03125}, -0.0313},
        {{4, 2}, 3},
        {{16000, 16001}, 16000.5},
        {{}, std::nullopt},
    };
    for (const AverageCase& c : cases) {
        // The samples are copied into a std::vector so that the failure trace prints the row's
        // values.
        SCOPED_TRACE(::testing::PrintToString(std::vector<double>(c.samples.begin(), c.samples.end())));
        EXPECT_EQ(reportAverage(c.samples), c.expected);
    }
}

// The interval lasts 5012 ms, so its end reads 12:00:05.012Z. The builder must print both times in
// UTC to the millisecond, as the constants inserted into every expected object below show.
const QDateTime kStart = QDateTime::fromString(QStringLiteral("2025-01-31T12:00:00.000Z"), Qt::ISODateWithMs);
const QDateTime kEnd = kStart.addMSecs(5012);

// The closing outbound sample; its codecId and mediaSourceId name the codec and media source that
// the first case passes beside it.
RTCOutboundRTPStreamStats outbound()
{
    return {.packetsSent = 250,
        .bytesSent = 40000,
        .trackId = "t",
        .timestamp = 1,
        .nackCount = 0,
        .codecId = "C",
        .mediaSourceId = "S"};
}

// Its jitter of 0.004 never reaches the output: the built interval's jitterAvg comes from the
// interval's samples, not from this field.
RTCInboundRTPStreamStats inbound()
{
    return {.packetsReceived = 240,
        .bytesReceived = 38400,
        .packetsLost = 0,
        .jitter = 0.004,
        .trackId = "r",
        .totalSamplesDuration = 4.8};
}

// One case: the closing sample's parsed stats, the interval's collected samples, and the JSON the
// builder must produce for them.
struct BuildCase {
    const char* name;
    ParsedStats parsed;
    IntervalSamples samples;
    const char* expected; // the interval's JSON without its two times
};

TEST(CallReportIntervalBuilder, FillsEachGroupFromTheClosingSample)
{
    // Reading the expected objects gives the mapping. The first two lists give the outbound and
    // inbound audio levels, 0.15 and 0.5. {4, 2} gives jitterAvg 3. The three round-trip samples
    // give 0.1833. The bitrate lists average to 16000 each, with 15000 and 17000 giving 16000 too.
    const IntervalSamples someSamples {
        {{0.1, 0.2}, {0.5}}, {4, 2}, {0.1, 0.2, 0.25}, {{16000}, {15000, 17000}}};
    const RTCIceCandidatePairStats pair {.id = "P",
        .localCandidateId = "L",
        .remoteCandidateId = "R",
        .state = "succeeded",
        .nominated = true,
        .packetsSent = 3,
        .currentRoundTripTime = 0.25};
    // A copy with no current round trip: the connection group keeps only the interval's average,
    // and the ice group drops the field.
    RTCIceCandidatePairStats pairWithoutRtt = pair;
    pairWithoutRtt.currentRoundTripTime = std::nullopt;

    // Rules shown by the rows. A stream group appears only when its closing stats exist, so with
    // no streams the samples are dropped. The turn URL loses everything up to the @. Far-end
    // jitter of 0.002 s is written as 2. roundTripTimeAvg is totalRoundTripTime over the number of
    // measurements, 1.0 / 3, and is left out when there are zero measurements. Transport and
    // playout stats that are present but empty still give empty objects.
    const BuildCase cases[] = {
        {"both streams with codec and source",
            ParsedStats {.outbound = outbound(),
                .inbound = inbound(),
                .outboundCodec = RTCCodecStats {"C", "audio/G722", 9, 8000, 1},
                .outboundMediaSource
                = RTCMediaSourceStats {.id = "S", .audioLevel = 0.3, .trackIdentifier = "a0"}},
            someSamples,
            R"({"audio":{
                "outbound":{"packetsSent":250,"bytesSent":40000,"audioLevelAvg":0.15,"bitrateAvg":16000,"nackCount":0,
                    "codec":{"codecId":"C","mimeType":"audio/G722","payloadType":9,"clockRate":8000,"channels":1},
                    "mediaSource":{"id":"S","audioLevel":0.3,"trackIdentifier":"a0"}},
                "inbound":{"packetsReceived":240,"bytesReceived":38400,"packetsLost":0,"audioLevelAvg":0.5,
                    "jitterAvg":3,"bitrateAvg":16000,"totalSamplesDuration":4.8}}})"},
        {"only inbound, no jitter samples", ParsedStats {.inbound = inbound()}, IntervalSamples {},
            R"({"audio":{"inbound":{"packetsReceived":240,"bytesReceived":38400,"packetsLost":0,"totalSamplesDuration":4.8}}})"},
        {"no streams: the samples are lost", ParsedStats {}, someSamples, "{}"},
        {"pair with a round trip",
            ParsedStats {.candidate = pair,
                .localCandidate = RTCIceCandidateStats {.id = "L",
                    .address = "127.0.0.1",
                    .port = 5000,
                    .protocolType = "udp",
                    .url = "turn:user:secret@turn.example.com:3478"}},
            someSamples,
            R"({"connection":{"roundTripTimeAvg":0.1833,"packetsSent":3,"currentRoundTripTime":0.25,
                    "roundTripTimeSource":"candidate-pair.currentRoundTripTime"},
                "ice":{"id":"P","localCandidateId":"L","remoteCandidateId":"R","state":"succeeded","nominated":true,
                    "currentRoundTripTime":0.25,"local":{"id":"L","address":"127.0.0.1","port":5000,"protocol":"udp",
                        "url":"turn:turn.example.com:3478"}}})"},
        {"pair without a round trip keeps the interval's average", ParsedStats {.candidate = pairWithoutRtt},
            someSamples,
            R"({"connection":{"roundTripTimeAvg":0.1833,"packetsSent":3},
                "ice":{"id":"P","localCandidateId":"L","remoteCandidateId":"R","state":"succeeded","nominated":true}})"},
        {"far-end reports",
            ParsedStats {.remoteInbound = RTCRemoteInboundRTPStreamStats {.jitter = 0.002,
                             .roundTripTime = 0.01,
                             .totalRoundTripTime = 1.0,
                             .roundTripTimeMeasurements = 3},
                .remoteOutbound = RTCRemoteOutboundRTPStreamStats {.packetsSent = 7}},
            IntervalSamples {},
            R"({"remoteRtcp":{"inbound":{"jitter":2,"roundTripTime":0.01,"totalRoundTripTime":1,
                    "roundTripTimeMeasurements":3,"roundTripTimeAvg":0.3333333333333333},
                "outbound":{"packetsSent":7}}})"},
        {"no measurements: no average",
            ParsedStats {.remoteInbound
                = RTCRemoteInboundRTPStreamStats {.totalRoundTripTime = 1.0, .roundTripTimeMeasurements = 0}},
            IntervalSamples {},
            R"({"remoteRtcp":{"inbound":{"totalRoundTripTime":1,"roundTripTimeMeasurements":0}}})"},
        {"transport and playout with no values",
            ParsedStats {.transport = RTCTransportStats {}, .mediaPlayout = RTCMediaPlayoutStats {}},
            IntervalSamples {}, R"({"transport":{},"mediaPlayout":{}})"},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject expected = QJsonDocument::fromJson(c.expected).object();
        // Guards the table itself: a malformed expected string would parse to a null document and
        // an empty object, which a builder writing nothing could match.
        ASSERT_FALSE(QJsonDocument::fromJson(c.expected).isNull());
        // The two times are added here rather than in each row, since every case shares kStart and
        // kEnd.
        expected.insert("intervalStartUtc", "2025-01-31T12:00:00.000Z");
        expected.insert("intervalEndUtc", "2025-01-31T12:00:05.012Z");
        // The comparison goes through QJsonObject, so the key order in the expected text does not
        // matter.
        EXPECT_EQ(report::toJson(buildCallReportInterval(kStart, kEnd, c.parsed, c.samples)), expected);
    }
}

} // namespace
