// Picking the call report's entries out of a statistics report: a captured report with the edge
// cases applied to it, and a real loopback call.
#include "EngineTestPeer.h"
#include "StatsFixture.h"

#include <Halyard/diagnostics/ParsedStats.h>

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace halyard;

namespace {

using Records = QMap<QString, CallReportStatisticsRecord>;

// Ids of records in the captured report that the cases edit. If one did not match
// capturedRecords(), values() would create a new record with no type instead of editing the real
// one.
const QString kOutbound = QStringLiteral("rtp-outbound-stream-stats_524133444");
const QString kInbound = QStringLiteral("rtp-inbound-stream-stats_2543384183");
const QString kPair = QStringLiteral("ice-candidate-pair_webrtcnicetransport0");
const QString kLocal = QStringLiteral("ice-candidate-local_1_127.0.0.1_45009");
const QString kSource = QStringLiteral("media-source-audio0");

// operator[] inserts an empty record when the id is missing, so a mistyped id silently edits a
// record the parser ignores.
QVariantMap& values(Records& records, const QString& id)
{
    return records[id].values;
}

// A second qualifying pair visited after the selected one (ids sort after "ice-candidate-pair_w...").
void addLaterPair(Records& records, const QVariantMap& pairValues)
{
    // insert replaces any record already under this id, so a second call overwrites the first pair
    // instead of adding another.
    records.insert(QStringLiteral("ice-candidate-pair_z"),
        CallReportStatisticsRecord {
            QStringLiteral("ice-candidate-pair_z"), QStringLiteral("candidate-pair"), 0, pairValues});
}

// Each case edits a fresh copy of the captured records through change, then check inspects the
// result of ParsedStats::parse on that copy.
struct DispatchCase {
    const char* name;
    std::function<void(Records&)> change;
    std::function<void(const ParsedStats&)> check;
};

TEST(ParsedStats, DispatchPicksTheEntriesOfACapturedReport)
{
    const DispatchCase cases[] = {
        {"as captured", [](Records&) {},
            [](const ParsedStats& p) {
                // An ASSERT inside the lambda returns only from the lambda, so this case's later
                // checks are skipped but the loop goes on to the next case.
                ASSERT_TRUE(p.outbound && p.inbound && p.candidate && p.transport);
                EXPECT_EQ(p.outbound->packetsSent, 14);
                EXPECT_EQ(p.outbound->trackId, kSource);
                EXPECT_EQ(p.outboundCodec->mimeType, "audio/G722");
                EXPECT_EQ(p.outboundCodec->payloadType, 9);
                EXPECT_NEAR(p.outboundMediaSource->audioLevel.value(), 0.3125, 1e-4);
                // A negative packetsLost is kept as it is, not clamped to zero.
                EXPECT_EQ(p.inbound->packetsLost, -1);
                EXPECT_EQ(p.inbound->jitter, 0.00175);
                EXPECT_EQ(p.inboundCodec->id, "codec-stats-src_0");
                EXPECT_EQ(p.candidate->id, kPair);
                EXPECT_EQ(p.candidate->nominated, true);
                EXPECT_EQ(p.localCandidate->address, "127.0.0.1");
                EXPECT_EQ(p.localCandidate->protocolType, "udp");
                EXPECT_EQ(p.remoteCandidate->port, 57500);
                EXPECT_EQ(p.remoteInbound->jitter, 0.001875);
                EXPECT_EQ(p.remoteOutbound->packetsSent, 14);
                // The capture has no media-playout record, so that field stays empty.
                EXPECT_FALSE(p.mediaPlayout);
                // The timestamp is read as a double, so its fractional milliseconds are kept.
                EXPECT_EQ(p.outbound->timestamp, 1797413683900.895);
            }},
        {"empty report", [](Records& r) { r.clear(); },
            [](const ParsedStats& p) { EXPECT_EQ(p, ParsedStats {}); }},
        {"video outbound", [](Records& r) { values(r, kOutbound)["kind"] = "video"; },
            [](const ParsedStats& p) {
                // Only an audio outbound stream counts, and its codec and media source are reached
                // through it, so all three disappear together.
                EXPECT_FALSE(p.outbound);
                EXPECT_FALSE(p.outboundCodec);
                EXPECT_FALSE(p.outboundMediaSource);
            }},
        {"outbound without kind", [](Records& r) { values(r, kOutbound).remove("kind"); },
            [](const ParsedStats& p) { EXPECT_FALSE(p.outbound); }},
        {"outbound with no values", [](Records& r) { values(r, kOutbound).clear(); },
            [](const ParsedStats& p) { EXPECT_FALSE(p.outbound); }},
        {"counters of other kinds",
            [](Records& r) {
                // Counters accept only integral numbers: the string "14" and 14.5 both give 0.
                // 20.0 gives 20, and 2^63, one past the qint64 range, gives 0.
                values(r, kOutbound)["packetsSent"] = "14";
                values(r, kOutbound)["bytesSent"] = 14.5;
                values(r, kInbound)["packetsReceived"] = 20.0;
                values(r, kInbound)["bytesReceived"] = 9223372036854775808.0;
                // With jitter removed, jitter reads 0.0 while packetsDiscarded stays nullopt, so
                // some fields default to zero and others stay unset.
                values(r, kInbound).remove("jitter");
            },
            [](const ParsedStats& p) {
                EXPECT_EQ(p.outbound->packetsSent, 0);
                EXPECT_EQ(p.outbound->bytesSent, 0);
                EXPECT_EQ(p.inbound->packetsReceived, 20);
                EXPECT_EQ(p.inbound->bytesReceived, 0);
                EXPECT_EQ(p.inbound->jitter, 0.0);
                EXPECT_EQ(p.inbound->packetsDiscarded, std::nullopt);
            }},
        {"two audio outbound streams: the last visited wins",
            [](Records& r) {
                // QMap iterates in key order, and "rtp-outbound-z" sorts after kOutbound, so this
                // copy is visited later and its 99 wins.
                CallReportStatisticsRecord later = r.value(kOutbound);
                later.id = "rtp-outbound-z";
                later.values["packetsSent"] = qint64(99);
                r.insert(later.id, later);
            },
            [](const ParsedStats& p) { EXPECT_EQ(p.outbound->packetsSent, 99); }},
        {"transport names the second of two qualifying pairs",
            [](Records& r) {
                // The copy sorts after kPair but points its local candidate at "none". kPair loses
                // nominated but keeps its state, and the local candidate still being kLocal shows
                // that the transport's pair won.
                QVariantMap first = values(r, kPair);
                first["localCandidateId"] = "none";
                addLaterPair(r, first);
                values(r, kPair)["nominated"] = false;
            },
            [](const ParsedStats& p) {
                EXPECT_EQ(p.candidate->id, kPair);
                EXPECT_EQ(p.localCandidate->id, kLocal);
            }},
        {"transport names a pair that does not qualify: the last qualifying one",
            [](Records& r) {
                // The pair inserted here is replaced by the one at the same id below, so only the
                // succeeded pair with kLocal remains.
                addLaterPair(r, QVariantMap {{"nominated", true}});
                QVariantMap& selected = values(r, kPair);
                // kPair is made neither nominated nor succeeded, so the pair the transport names
                // no longer qualifies, and parse falls back to the last qualifying pair.
                selected["nominated"] = false;
                selected["state"] = "in-progress";
                addLaterPair(r, QVariantMap {{"state", "succeeded"}, {"localCandidateId", kLocal}});
            },
            [](const ParsedStats& p) {
                EXPECT_EQ(p.candidate->id, "ice-candidate-pair_z");
                EXPECT_EQ(p.localCandidate->id, kLocal);
                // The fallback pair names no remote candidate, so none is found.
                EXPECT_FALSE(p.remoteCandidate);
            }},
        {"no transport: the last qualifying pair",
            [](Records& r) {
                // "T01" is the captured transport record; without it there is nothing to name a
                // pair, and a nominated value of integer 1 is enough to qualify.
                r.remove("T01");
                addLaterPair(r, QVariantMap {{"nominated", qint64(1)}});
            },
            [](const ParsedStats& p) {
                EXPECT_EQ(p.candidate->id, "ice-candidate-pair_z");
                EXPECT_FALSE(p.transport);
            }},
        {"nominated as a number other than 1 and no state does not qualify",
            [](Records& r) {
                // nominated as integer 2 with no state qualifies no pair, so neither candidate is
                // looked up.
                values(r, kPair)["nominated"] = qint64(2);
                values(r, kPair).remove("state");
            },
            [](const ParsedStats& p) {
                EXPECT_FALSE(p.candidate);
                EXPECT_FALSE(p.localCandidate);
                EXPECT_FALSE(p.remoteCandidate);
            }},
        {"candidate with ip and no address, and a local id naming another pair",
            [](Records& r) {
                // ip is used when address is absent. The local id is then pointed at the pair
                // record itself, which is found by id but carries no address.
                QVariantMap& remote = values(r, "ice-candidate-remote_1_127.0.0.1_57500");
                remote.remove("address");
                remote["ip"] = "127.0.0.2";
                values(r, kPair)["localCandidateId"] = kPair;
            },
            [](const ParsedStats& p) {
                EXPECT_EQ(p.remoteCandidate->address, "127.0.0.2");
                EXPECT_EQ(p.localCandidate->id, kPair);
                EXPECT_EQ(p.localCandidate->address, std::nullopt);
            }},
        {"a local id that names nothing", [](Records& r) { values(r, kPair)["localCandidateId"] = "gone"; },
            [](const ParsedStats& p) { EXPECT_FALSE(p.localCandidate); }},
        {"codec and source ids that name nothing or no audio source",
            [](Records& r) {
                // The outbound codec id may name the codec the inbound stream used, so codec
                // lookup is by id alone and not by direction.
                values(r, kOutbound)["codecId"] = "codec-stats-src_0";
                values(r, kInbound)["codecId"] = "gone";
                // A media source of video kind is not taken as the outbound source.
                values(r, kSource)["kind"] = "video";
            },
            [](const ParsedStats& p) {
                EXPECT_EQ(p.outboundCodec->id, "codec-stats-src_0");
                // A missing codec leaves inbound in place and empties only its codec.
                EXPECT_FALSE(p.inboundCodec);
                EXPECT_TRUE(p.inbound);
                EXPECT_FALSE(p.outboundMediaSource);
            }},
        {"a transport with no values still replaces the transport",
            [](Records& r) {
                // "T02" sorts after "T01", so this transport with empty values replaces the
                // captured one. kPair, the only pair, then qualifies by its state alone.
                r.insert("T02", CallReportStatisticsRecord {"T02", "transport", 0, {}});
                values(r, kPair)["nominated"] = false;
            },
            [](const ParsedStats& p) {
                EXPECT_EQ(p.transport, RTCTransportStats {});
                EXPECT_EQ(p.candidate->id, kPair);
            }},
        {"audio playout and a type in another case",
            [](Records& r) {
                // An audio media-playout record is read for its sample count.
                r.insert("P",
                    CallReportStatisticsRecord {
                        "P", "media-playout", 0, {{"kind", "audio"}, {"totalSamplesCount", qint64(8000)}}});
                // The type match is case sensitive: "Outbound-rtp" is not recognised, so outbound
                // stays empty.
                r[kOutbound].type = "Outbound-rtp";
            },
            [](const ParsedStats& p) {
                EXPECT_EQ(p.mediaPlayout->totalSamplesCount, 8000);
                EXPECT_FALSE(p.outbound);
            }},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Records records = capturedRecords();
        // Guards against an unreadable capture, which would otherwise make every case pass against
        // empty records.
        ASSERT_FALSE(records.isEmpty());
        c.change(records);
        c.check(ParsedStats::parse(records));
    }
}

TEST(ParsedStats, ReadsTheStatisticsOfARealLoopbackCall)
{
    test::EngineTestPeer caller = test::EngineTestPeer::make();
    test::EngineTestPeer callee = test::EngineTestPeer::make();
    // Only G722 is offered, so the outbound codec check below can name it exactly.
    caller.preferCodecs({test::codec(QStringLiteral("audio/G722"), 8000)});
    ASSERT_TRUE(test::connectPeers(caller, callee));

    ParsedStats parsed;
    // The far end's reports come with its first RTCP packets, well within the 7 s of this call.
    const bool complete = QTest::qWaitFor(
        [&caller, &parsed] {
            // Each poll takes a fresh report and parses it again. The wait ends only when remote
            // jitter, both remote entries and received packets are all present, which keeps the
            // unchecked value() below from throwing.
            parsed = ParsedStats::parse(caller.statistics());
            return parsed.remoteInbound && parsed.remoteInbound->jitter && parsed.remoteOutbound
                && parsed.inbound && parsed.inbound->packetsReceived > 0;
        },
        7000);
    ASSERT_TRUE(complete);
    EXPECT_GT(parsed.outbound->packetsSent, 0);
    EXPECT_GT(parsed.inbound->packetsReceived, 0);
    ASSERT_TRUE(parsed.candidate && parsed.localCandidate);
    EXPECT_EQ(parsed.localCandidate->address, "127.0.0.1");
    EXPECT_GE(parsed.remoteInbound->jitter.value(), 0.0);
    // The outbound codec is taken directly without a check, relying on the wait above having seen
    // an outbound stream with its codec.
    EXPECT_EQ(parsed.outboundCodec->mimeType, "audio/G722");
    EXPECT_TRUE(parsed.outboundMediaSource);
}

} // namespace
