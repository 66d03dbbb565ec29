#include <Halyard/gst/GstStatsTranslator.h>

#include <gtest/gtest.h>

namespace halyard {
namespace {

QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap result;
    for (const auto& [key, value] : entries)
        result.insert(key, value);
    return result;
}

GstRawStatistics raw(const char* id, const char* type, QVariantMap values, double timestampMs = 5000)
{
    return GstRawStatistics {
        QString::fromLatin1(id), QString::fromLatin1(type), timestampMs, std::move(values)};
}

// webrtcbin's statistics of a call relayed through TURN, as it reports them, gaps included.
QList<GstRawStatistics> webrtcbinReport()
{
    return {
        raw("transport-stats_dtls0", "transport", map({{"selected-candidate-pair-id", "pair0"}})),
        raw("pair0", "candidate-pair",
            map({{"local-candidate-id", "cand-local"}, {"remote-candidate-id", "cand-remote"}})),
        // The labels come swapped; the pair's ids are right.
        raw("cand-local", "remote-candidate",
            map({{"address", "198.51.100.7"}, {"port", 50000}, {"candidate-type", "relay"}, {"url", ""},
                {"related-address", "10.0.0.2"}, {"transport-id", "transport-stats_dtls0"}})),
        raw("cand-remote", "local-candidate",
            map({{"address", "203.0.113.9"}, {"candidate-type", "host"}, {"url", ""}})),
        raw("codec-src", "codec", QVariantMap()),
        raw("codec-sink", "codec", map({{"mime-type", "audio/G722"}, {"ssrc", 1111}, {"payload-type", 9}})),
        raw("out", "outbound-rtp",
            map({{"kind", "audio"}, {"ssrc", 1111}, {"codec-id", "codec-src"}, {"packets-sent", 77},
                {"transport-id", "transport-stats_dtls0"}})),
        raw("in", "inbound-rtp",
            map({{"kind", "audio"}, {"ssrc", 2222}, {"codec-id", "codec-src"}, {"packets-received", 80},
                {"gst-rtpsource-stats", map({{"packets-lost", 3}})}})),
        raw("rin", "remote-inbound-rtp",
            map({{"kind", "audio"}, {"round-trip-time", 0.05},
                {"gst-rtpsource-stats", map({{"rb-jitter", 40}, {"clock-rate", 8000}})}})),
        raw("rout", "remote-outbound-rtp", map({{"packets-sent", 41}})),
    };
}

GstStatsContext context()
{
    GstStatsContext context;
    context.wallClockNowUs = 1'800'000'000'000'000;
    context.monotonicNowMs = 6000;
    context.sendLevelDb = -20.0;
    context.receiveLevelDb = -40.0;
    context.localTrackId = QStringLiteral("audio0");
    context.remoteTrackId = QStringLiteral("far0");
    context.receiveCodec = RTCRtpCodecCapability {QStringLiteral("audio/G722"), 8000, 1, 9, std::nullopt};
    RTCIceServer turn;
    turn.urlStrings = {QStringLiteral("turn:turn.example.net:3478?transport=udp")};
    context.servers = GstIceServers({turn});
    context.networkTypeForAddress = [](const QString& address) {
        return address == QLatin1String("10.0.0.2") ? QStringLiteral("wifi") : QStringLiteral("unknown");
    };
    return context;
}

TEST(GstStatsTranslator, FillsEveryGapOfWebrtcbinStatistics)
{
    const RTCStatisticsReport report = GstStatsTranslator::translate(webrtcbinReport(), context());
    const auto values
        = [&report](const char* id) { return report.statistics.value(QString::fromLatin1(id)).values; };

    // Wall-clock microseconds: 1 s before the moment of translation.
    EXPECT_DOUBLE_EQ(
        report.statistics.value(QStringLiteral("pair0")).timestampUs, 1'800'000'000'000'000 - 1e6);

    // The transport is "T01", and everything that named it follows.
    ASSERT_TRUE(report.statistics.contains(QStringLiteral("T01")));
    EXPECT_FALSE(report.statistics.contains(QStringLiteral("transport-stats_dtls0")));
    EXPECT_EQ(values("T01").value(QStringLiteral("selectedCandidatePairId")), QStringLiteral("pair0"));
    EXPECT_EQ(values("out").value(QStringLiteral("transportId")), QStringLiteral("T01"));
    EXPECT_EQ(values("cand-local").value(QStringLiteral("transportId")), QStringLiteral("T01"));

    // The selected pair is nominated and succeeded, with the path's round trip.
    EXPECT_EQ(values("pair0").value(QStringLiteral("nominated")), true);
    EXPECT_EQ(values("pair0").value(QStringLiteral("state")), QStringLiteral("succeeded"));
    EXPECT_EQ(values("pair0").value(QStringLiteral("currentRoundTripTime")), 0.05);

    // Candidate types follow the pair's ids; the local one gets its server, protocol and network.
    EXPECT_EQ(report.statistics.value(QStringLiteral("cand-local")).type, QStringLiteral("local-candidate"));
    EXPECT_EQ(
        report.statistics.value(QStringLiteral("cand-remote")).type, QStringLiteral("remote-candidate"));
    EXPECT_EQ(values("cand-local").value(QStringLiteral("url")),
        QStringLiteral("turn:turn.example.net:3478?transport=udp"));
    EXPECT_EQ(values("cand-local").value(QStringLiteral("relayProtocol")), QStringLiteral("udp"));
    EXPECT_EQ(values("cand-local").value(QStringLiteral("networkType")), QStringLiteral("wifi"));
    EXPECT_FALSE(values("cand-remote").contains(QStringLiteral("url")));
    EXPECT_FALSE(values("cand-remote").contains(QStringLiteral("networkType")));

    // Codecs: the sent stream's by SSRC; the received stream's entry filled in.
    EXPECT_EQ(values("out").value(QStringLiteral("codecId")), QStringLiteral("codec-sink"));
    EXPECT_EQ(values("codec-src").value(QStringLiteral("mimeType")), QStringLiteral("audio/G722"));
    EXPECT_EQ(values("codec-src").value(QStringLiteral("clockRate")), 8000);

    // Far-end reports: jitter from the receiver report (40 / 8000 s), kind on both.
    EXPECT_DOUBLE_EQ(values("rin").value(QStringLiteral("jitter")).toDouble(), 0.005);
    EXPECT_EQ(values("rout").value(QStringLiteral("kind")), QStringLiteral("audio"));

    // Audio levels, linear: -20 dBFS sent from the source, -40 dBFS received.
    const RTCStatistics source
        = report.statistics.value(values("out").value(QStringLiteral("mediaSourceId")).toString());
    EXPECT_EQ(source.type, QStringLiteral("media-source"));
    EXPECT_EQ(source.values.value(QStringLiteral("trackIdentifier")), QStringLiteral("audio0"));
    EXPECT_NEAR(source.values.value(QStringLiteral("audioLevel")).toDouble(), 0.1, 1e-9);
    EXPECT_NEAR(values("in").value(QStringLiteral("audioLevel")).toDouble(), 0.01, 1e-9);
    const RTCStatistics track
        = report.statistics.value(values("in").value(QStringLiteral("trackId")).toString());
    EXPECT_NEAR(track.values.value(QStringLiteral("audioLevel")).toDouble(), 0.01, 1e-9);
    EXPECT_EQ(values("in").value(QStringLiteral("packetsLost")), 3);

    // camelCase keys only, and none of GStreamer's own.
    for (const RTCStatistics& entry : report.statistics) {
        for (const QString& key : entry.values.keys()) {
            EXPECT_FALSE(key.contains(u'-')) << key.toStdString();
            EXPECT_FALSE(key.startsWith(QLatin1String("gst"))) << key.toStdString();
        }
    }
}

TEST(GstStatsTranslator, ReportBeforeMediaHasNoInventedEntries)
{
    const QList<GstRawStatistics> early
        = {raw("peer-connection-stats", "peer-connection", map({{"data-channels-opened", 0}}))};
    const RTCStatisticsReport report = GstStatsTranslator::translate(early, context());
    EXPECT_EQ(report.statistics.keys(), QStringList {QStringLiteral("peer-connection-stats")});
    EXPECT_EQ(report.statistics.first().values.value(QStringLiteral("dataChannelsOpened")), 0);
}

TEST(GstStatsTranslator, CamelCaseAndLevels)
{
    EXPECT_EQ(GstStatsTranslator::camelCase(QStringLiteral("selected-candidate-pair-id")),
        QStringLiteral("selectedCandidatePairId"));
    EXPECT_EQ(GstStatsTranslator::camelCase(QStringLiteral("ssrc")), QStringLiteral("ssrc"));
    EXPECT_DOUBLE_EQ(GstStatsTranslator::audioLevel(0.0), 1.0);
    EXPECT_DOUBLE_EQ(GstStatsTranslator::audioLevel(6.0), 1.0);
    EXPECT_NEAR(GstStatsTranslator::audioLevel(-200.0), 0.0, 1e-9);
    EXPECT_EQ(
        GstStatsTranslator::networkTypeOfInterface(QStringLiteral("127.0.0.1")), QStringLiteral("unknown"));
}

} // namespace
} // namespace halyard
