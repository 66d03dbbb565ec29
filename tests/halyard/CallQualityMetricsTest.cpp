/*
 * Tests the conversion of a raw audio-statistics sample into call-quality metrics, plus the
 * helpers around it. A sample is a nested map under "audio" with inbound, outbound, remoteInbound
 * and remoteOutbound entry lists. makeQualityMetrics takes packet counts from the last inbound
 * entry and jitter and round trip from the last remote-inbound entry. It scores them with
 * MOSCalculator, using the packets since the totals passed in, and then writes the new totals back
 * through that in-out argument. Each expected score comes from calling calculateMOS on the case's
 * own inputs, so these tests fix which numbers reach the score rather than the score's value.
 */
#include "LogCapture.h"

#include <Halyard/diagnostics/CallQualityMetrics.h>
#include <Halyard/diagnostics/MOSCalculator.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using halyard::CallQuality;
using halyard::CallQualityMetrics;
using halyard::MOSCalculator;
using halyard::QualityPacketTotals;

namespace {

// Infinity is also the expected jitter or round trip when the far end reported none, which is the
// unscoreable input.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr qint64 kLowest = std::numeric_limits<qint64>::min();
// The largest packet count the score can take; differences beyond an int are capped to it.
constexpr int kMostPackets = std::numeric_limits<int>::max();
// -2^63 and 2^63: the first is a 64-bit count, the second is one past the largest.
constexpr double kLowestAsDouble = -9223372036854775808.0;
constexpr double kPastTheHighest = 9223372036854775808.0;

// Counts as the engine hands them: integers, or doubles.
QVariantMap inboundEntry(const QVariant& received, const QVariant& lost, QVariant level = 0.5)
{
    // Builds an inbound-rtp audio entry whose counts keep the QVariant type given, so tests can
    // feed integers, doubles, NaN or text. The level defaults to 0.5.
    return {{"type", "inbound-rtp"}, {"id", "in"}, {"kind", "audio"}, {"packetsReceived", received},
        {"packetsLost", lost}, {"audioLevel", level}};
}

QVariantMap remoteInboundEntry(std::optional<double> jitter, std::optional<double> rtt)
{
    // Omits jitter or roundTripTime when its argument is nullopt, so the cases can build the
    // entries where the far end reported nothing.
    QVariantMap entry {{"type", "remote-inbound-rtp"}, {"id", "ri"}, {"kind", "audio"}};
    if (jitter)
        entry.insert("jitter", *jitter);
    if (rtt)
        entry.insert("roundTripTime", *rtt);
    return entry;
}

QVariantMap sample(const QList<QVariantMap>& inbound, const QList<QVariantMap>& remoteInbound = {},
    const QList<QVariantMap>& outbound = {}, const QList<QVariantMap>& remoteOutbound = {})
{
    // Packs the four entry lists under "audio", keyed inbound, outbound, remoteInbound and
    // remoteOutbound, in the shape makeQualityMetrics reads.
    const auto list = [](const QList<QVariantMap>& entries) {
        QVariantList items;
        for (const QVariantMap& entry : entries)
            items.append(entry);
        return items;
    };
    return {{"audio",
        QVariantMap {{"inbound", list(inbound)}, {"outbound", list(outbound)},
            {"remoteInbound", list(remoteInbound)}, {"remoteOutbound", list(remoteOutbound)}}}};
}

void expectSame(double actual, double expected, const char* what)
{
    // NaN is never equal to itself, so an expected NaN is checked with isnan rather than
    // EXPECT_DOUBLE_EQ.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
    else
        EXPECT_DOUBLE_EQ(actual, expected) << what;
}

TEST(CallQualityMetrics, ScoresTheLossSinceThePreviousSampleWithTheFarEndsJitterAndRoundTrip)
{
    // Quiet the score's own log line.
    LogCapture capture(halyard::LogLevel::none);
    struct Case {
        const char* name;
        std::optional<QualityPacketTotals> previous;
        QVariantMap sample;
        // What the score is computed from, and the totals kept afterwards.
        int received;
        int lost;
        double jitter;
        double rtt;
        std::optional<QualityPacketTotals> previousAfter;
    };
    const std::optional<QualityPacketTotals> none;
    // In the second case the totals go from {90,4} to {190,9}, so the score gets 100 received and
    // 5 lost and the totals kept become {190,9}. A fall such as 500 to 50 scores 0 but still keeps
    // the new totals.
    const Case cases[] = {
        {"first sample: the totals since the stream began", none,
            sample({inboundEntry(95, 5)}, {remoteInboundEntry(0.02, 0.1)}), 95, 5, 0.02, 0.1,
            QualityPacketTotals {95, 5}},
        {"later sample: the packets since the previous one", QualityPacketTotals {90, 4},
            sample({inboundEntry(190, 9)}, {remoteInboundEntry(0.01, 0.05)}), 100, 5, 0.01, 0.05,
            QualityPacketTotals {190, 9}},
        {"same totals again: no packets, no loss", QualityPacketTotals {95, 5},
            sample({inboundEntry(95, 5)}, {remoteInboundEntry(0.02, 0.1)}), 0, 0, 0.02, 0.1,
            QualityPacketTotals {95, 5}},
        {"falling totals (a counter reset) count as none", QualityPacketTotals {500, 40},
            sample({inboundEntry(50, 2)}, {remoteInboundEntry(0.02, 0.1)}), 0, 0, 0.02, 0.1,
            QualityPacketTotals {50, 2}},
        {"counts from the last inbound entry, far end from the last remote entry", none,
            sample({inboundEntry(1, 1), inboundEntry(80, 0)},
                {remoteInboundEntry(0.5, 0.5), remoteInboundEntry(0.003, 0.04)}),
            80, 0, 0.003, 0.04, QualityPacketTotals {80, 0}},
        {"no remote-inbound entry: nothing to score", none, sample({inboundEntry(10, 0)}), 10, 0, kInfinity,
            kInfinity, QualityPacketTotals {10, 0}},
        {"no round-trip time: nothing to score", none,
            sample({inboundEntry(10, 0)}, {remoteInboundEntry(0.02, std::nullopt)}), 10, 0, 0.02, kInfinity,
            QualityPacketTotals {10, 0}},
        {"counts that are not whole numbers read as 0", none,
            sample({QVariantMap {{"kind", "audio"}, {"packetsReceived", 9.5}, {"packetsLost", "3"}}},
                {remoteInboundEntry(0.02, 0.1)}),
            0, 0, 0.02, 0.1, QualityPacketTotals {0, 0}},
        // Counts come as doubles from the engine: one that no 64-bit count can hold reads as 0.
        {"counts that are not finite read as 0", none,
            sample({inboundEntry(kNaN, kInfinity)}, {remoteInboundEntry(0.02, 0.1)}), 0, 0, 0.02, 0.1,
            QualityPacketTotals {0, 0}},
        {"counts past either end of the 64-bit range read as 0", none,
            sample({inboundEntry(kPastTheHighest, -1e19)}, {remoteInboundEntry(0.02, 0.1)}), 0, 0, 0.02, 0.1,
            QualityPacketTotals {0, 0}},
        {"a count at the bottom of the range is one, and scores as the lowest it can", none,
            sample({inboundEntry(kLowestAsDouble, 0.0)}, {remoteInboundEntry(0.02, 0.1)}),
            std::numeric_limits<int>::min(), 0, 0.02, 0.1, QualityPacketTotals {kLowest, 0}},
        // Totals further apart than a 64-bit count holds: the difference is never wrapped round.
        {"from the bottom of the range up: as many packets as a count holds",
            QualityPacketTotals {kLowest, kLowest},
            sample({inboundEntry(0.0, 5.0)}, {remoteInboundEntry(0.02, 0.1)}), kMostPackets, kMostPackets,
            0.02, 0.1, QualityPacketTotals {0, 5}},
        {"down to the bottom of the range: a fall, so none", QualityPacketTotals {1, 1},
            sample({inboundEntry(kLowestAsDouble, kLowestAsDouble)}, {remoteInboundEntry(0.02, 0.1)}), 0, 0,
            0.02, 0.1, QualityPacketTotals {kLowest, kLowest}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QualityPacketTotals> previous = c.previous;
        const CallQualityMetrics metrics = halyard::makeQualityMetrics(c.sample, previous);
        // calculateMOS takes milliseconds, so seconds are scaled by 1000; for example 0.02 s of
        // jitter becomes 20.
        const double mos = MOSCalculator::calculateMOS(c.received, c.lost, c.jitter * 1000, c.rtt * 1000);
        expectSame(metrics.jitter, c.jitter, "jitter");
        expectSame(metrics.rtt, c.rtt, "rtt");
        expectSame(metrics.mos, mos, "mos");
        EXPECT_EQ(metrics.quality, MOSCalculator::quality(mos));
        // Every case has inbound audio, so totals must exist afterwards and equal previousAfter,
        // even where nothing could be scored.
        ASSERT_TRUE(previous.has_value());
        EXPECT_EQ(previous->packetsReceived, c.previousAfter->packetsReceived);
        EXPECT_EQ(previous->packetsLost, c.previousAfter->packetsLost);
    }
}

TEST(CallQualityMetrics, WithoutInboundAudioTheDefaultComesBackAndThePreviousTotalsStay)
{
    // Four inputs with no usable inbound entry: an empty map, a sample with only a remote entry,
    // an "audio" value that is not a map, and an inbound list holding a bare audio map and a
    // string.
    const QVariantMap noInbound[] = {
        {},
        sample({}, {remoteInboundEntry(0.02, 0.1)}),
        {{"audio", "not a map"}},
        {{"audio",
            QVariantMap {{"inbound", QVariantList {QVariantMap {{"kind", "audio"}}, "not an entry"}}}}},
    };
    for (const QVariantMap& input : noInbound) {
        std::optional<QualityPacketTotals> previous = QualityPacketTotals {7, 1};
        const CallQualityMetrics metrics = halyard::makeQualityMetrics(input, previous);
        // Each input gives the default: MOS 1.0 rated bad, zero jitter and rtt, and no entries.
        // The totals passed in stay at {7,1}.
        EXPECT_EQ(metrics.mos, 1.0);
        EXPECT_EQ(metrics.quality, CallQuality::bad);
        EXPECT_EQ(metrics.jitter, 0.0);
        EXPECT_EQ(metrics.rtt, 0.0);
        EXPECT_FALSE(metrics.inboundAudio || metrics.outboundAudio || metrics.remoteInboundAudio
            || metrics.remoteOutboundAudio);
        ASSERT_TRUE(previous);
        EXPECT_EQ(previous->packetsReceived, 7);
        EXPECT_EQ(previous->packetsLost, 1);
    }
}

TEST(CallQualityMetrics, AnUnscoredSampleStillCarriesItsLevelsAndEntries)
{
    LogCapture capture(halyard::LogLevel::none);
    // The media source sits in the outbound entry's track map, and its 0.25 level becomes
    // outboundAudioLevel.
    const QVariantMap source {{"id", "media-source-audio0"}, {"audioLevel", 0.25}};
    const QVariantMap outbound {{"id", "out"}, {"kind", "audio"}, {"track", source}};
    const QVariantMap remoteOutbound {{"id", "ro"}, {"kind", "audio"}};
    std::optional<QualityPacketTotals> previous;
    // With no remote-inbound entry there is no score, so MOS is NaN and quality unknown. Levels
    // and entries are still filled: inboundAudio and its level 0.75 come from the first inbound
    // entry, while the counts come from the last.
    const CallQualityMetrics metrics = halyard::makeQualityMetrics(
        sample({inboundEntry(10, 0, 0.75), inboundEntry(20, 0, 0.1)}, {}, {outbound}, {remoteOutbound}),
        previous);

    EXPECT_TRUE(std::isnan(metrics.mos));
    EXPECT_EQ(metrics.quality, CallQuality::unknown);
    EXPECT_FLOAT_EQ(metrics.inboundAudioLevel, 0.75f);
    EXPECT_FLOAT_EQ(metrics.outboundAudioLevel, 0.25f);
    ASSERT_TRUE(metrics.inboundAudio);
    EXPECT_EQ(metrics.inboundAudio->value("packetsReceived"), 10) << "the first inbound entry";
    EXPECT_EQ(metrics.outboundAudio, outbound);
    EXPECT_FALSE(metrics.remoteInboundAudio);
    EXPECT_EQ(metrics.remoteOutboundAudio, remoteOutbound);
}

TEST(CallQualityMetrics, AudioLevelsReadNumbersAndTextsThatAreWhollyNumbers)
{
    struct Case {
        const char* name;
        QVariant level; // invalid: no "audioLevel" key
        float expected;
    };
    // Text counts only when the whole string parses; a leading or trailing blank or a letter gives
    // 0. Numeric variants convert, while a flag, a list or a missing key give 0.
    const Case cases[] = {
        {"text", QString("0.25"), 0.25f},
        {"text with a leading blank", QString(" 0.25"), 0.0f},
        {"text with a trailing letter", QString("0.25x"), 0.0f},
        {"text with a trailing blank", QString("0.25 "), 0.0f},
        {"empty text", QString(), 0.0f},
        {"double", 0.1, 0.1f},
        {"float", QVariant::fromValue(0.5f), 0.5f},
        {"integer", 1, 1.0f},
        {"flag", true, 0.0f},
        {"list", QVariantList {0.3}, 0.0f},
        {"missing", QVariant(), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap entry {{"kind", "audio"}};
        if (c.level.isValid())
            entry.insert("audioLevel", c.level);
        EXPECT_FLOAT_EQ(halyard::readAudioLevel(entry), c.expected);
    }
}

TEST(CallQualityMetrics, TheSentLevelIsTheMicrophonesAndFallsBackToTheEntrysOwn)
{
    LogCapture capture(halyard::LogLevel::none);
    struct Case {
        const char* name;
        QVariantMap outbound;
        float expected;
    };
    // The track's level wins when it is nonzero. A zero track level falls back to the entry's own
    // level, or 0 without one. A track that is not a map is ignored, and a non-audio entry gives
    // 0.
    const Case cases[] = {
        {"source level",
            {{"kind", "audio"}, {"audioLevel", 0.9}, {"track", QVariantMap {{"audioLevel", 0.4}}}}, 0.4f},
        {"silent source: the entry's own level",
            {{"kind", "audio"}, {"audioLevel", 0.9}, {"track", QVariantMap {{"audioLevel", 0}}}}, 0.9f},
        {"silent source, no level of its own",
            {{"kind", "audio"}, {"track", QVariantMap {{"audioLevel", 0}}}}, 0.0f},
        {"track that is no map", {{"kind", "audio"}, {"audioLevel", 0.3}, {"track", "audio0"}}, 0.3f},
        {"not audio", {{"kind", "video"}, {"audioLevel", 0.3}}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QualityPacketTotals> previous;
        const CallQualityMetrics metrics
            = halyard::makeQualityMetrics(sample({inboundEntry(1, 0)}, {}, {c.outbound}), previous);
        EXPECT_FLOAT_EQ(metrics.outboundAudioLevel, c.expected);
    }
}

TEST(CallQualityMetrics, TheMapFormNamesTheScoreAndTheFarEndsEntriesOnly)
{
    // The default's map has exactly these six keys, with the quality given as its text name.
    const QVariantMap defaults = CallQualityMetrics::defaultValue().toDictionary();
    EXPECT_EQ(defaults,
        (QVariantMap {{"jitter", 0.0}, {"rtt", 0.0}, {"mos", 1.0}, {"quality", "bad"},
            {"inboundAudioLevel", 0.0f}, {"outboundAudioLevel", 0.0f}}));

    // The map includes the two far-end entries but leaves out inboundAudio and outboundAudio even
    // when they are set.
    CallQualityMetrics full;
    full.quality = CallQuality::good;
    full.inboundAudio = QVariantMap {{"id", "in"}};
    full.outboundAudio = QVariantMap {{"id", "out"}};
    full.remoteInboundAudio = QVariantMap {{"id", "ri"}};
    full.remoteOutboundAudio = QVariantMap {{"id", "ro"}};
    const QVariantMap map = full.toDictionary();
    EXPECT_EQ(map.value("quality"), "good");
    EXPECT_EQ(map.value("remoteInboundAudio"), *full.remoteInboundAudio);
    EXPECT_EQ(map.value("remoteOutboundAudio"), *full.remoteOutboundAudio);
    EXPECT_FALSE(map.contains("inboundAudio"));
    EXPECT_FALSE(map.contains("outboundAudio"));
}

} // namespace
