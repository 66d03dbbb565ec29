/*
 * Loopback tests of the engine: two EngineTestPeer instances on one machine negotiate with each
 * other over 127.0.0.1. They check the SDP the engine writes, the codecs it advertises, how it
 * refuses candidates and descriptions it cannot use, the audio and statistics of a connected call,
 * and what close and destruction do to work still pending. The helpers read SDP line by line,
 * build codec capabilities, find a statistics entry by type and append extra media sections to an
 * offer. Each test makes its own peers and follows the same order: offer, set it locally, wait for
 * gathering, then hand the result to the far end.
 */
#include "EngineTestPeer.h"
#include "support/QtPrinters.h"

#include <Halyard/rtc/RTCRtpTransceiver.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace halyard::test {
namespace {

// Splits on CRLF, the SDP line ending, and keeps in order every line that begins with prefix. For
// example, prefix "m=audio" gives the single audio media line, and a prefix found nowhere gives an
// empty list. The empty piece after the final CRLF never matches a non-empty prefix.
QStringList linesStartingWith(const QString& sdp, const QString& prefix)
{
    QStringList found;
    for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(prefix))
            found.append(line);
    }
    return found;
}

// G722 is described with an 8000 Hz RTP clock rate, as RFC 3551 fixes for that codec, even though
// the codec itself samples at 16 kHz.
RTCRtpCodecCapability g722()
{
    return codec(QStringLiteral("audio/G722"), 8000);
}

RTCRtpCodecCapability pcmu()
{
    return codec(QStringLiteral("audio/PCMU"), 8000);
}

// The MIME subtype is written in upper case here, so the codec test below compares MIME types
// without regard to case.
RTCRtpCodecCapability opus()
{
    return codec(QStringLiteral("audio/OPUS"), 48000);
}

// Returns a pointer into report, which stays valid only while report lives and is unchanged. It
// picks the first entry of that type met in the container's iteration order, or returns null when
// no entry has the type.
const RTCStatistics* firstOfType(const RTCStatisticsReport& report, const QString& type)
{
    for (const RTCStatistics& entry : report.statistics) {
        if (entry.type == type)
            return &entry;
    }
    return nullptr;
}

// With G722 and then PCMU preferred, the offer must name exactly those two codecs, in that order,
// on one audio line.
TEST(GstEngineLoopback, OfferListsExactlyThePreferredCodecsInOrderWithLoopbackCandidatesOnly)
{
    EngineTestPeer caller = EngineTestPeer::make();
    caller.preferCodecs({g722(), pcmu()});

    const std::optional<RTCSessionDescription> offer = caller.offer();
    ASSERT_TRUE(offer);
    ASSERT_FALSE(caller.setLocal(*offer));
    ASSERT_TRUE(caller.waitForGatheringComplete());
    const QString sdp = caller.connection->localDescription()->sdp;

    // Port 9 is the placeholder that ICE-based SDP puts on the m= line. 9 and 0 are the static RTP
    // payload types of G722 and PCMU, in the preferred order.
    EXPECT_EQ(linesStartingWith(sdp, QStringLiteral("m=audio")),
        QStringList {QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 9 0")});
    EXPECT_EQ(linesStartingWith(sdp, QStringLiteral("a=rtpmap:")),
        (QStringList {QStringLiteral("a=rtpmap:9 G722/8000"), QStringLiteral("a=rtpmap:0 PCMU/8000")}));
    // Exactly one sha-256 fingerprint line, so that DTLS has a single certificate hash to check.
    EXPECT_EQ(linesStartingWith(sdp, QStringLiteral("a=fingerprint:sha-256")).size(), 1);

    // Every candidate is on 127.0.0.1, in the description and as reported, with its media id.
    const QStringList candidateLines = linesStartingWith(sdp, QStringLiteral("a=candidate:"));
    ASSERT_FALSE(candidateLines.isEmpty());
    // In a candidate line the space-separated fields are foundation, component, transport,
    // priority and address, so field 4 is the address. value(4) gives an empty string for a short
    // line, which makes the test fail instead of reading out of range.
    for (const QString& line : candidateLines)
        EXPECT_EQ(line.split(u' ').value(4), QStringLiteral("127.0.0.1")) << line.toStdString();
    ASSERT_FALSE(caller.delegate->candidates.isEmpty());
    for (const RTCIceCandidate& candidate : caller.delegate->candidates) {
        EXPECT_TRUE(candidate.sdp.startsWith(QLatin1String("candidate:")));
        EXPECT_EQ(candidate.sdpMid, QStringLiteral("audio0"));
        EXPECT_EQ(candidate.sdpMLineIndex, 0);
        EXPECT_FALSE(candidate.serverUrl) << "a host candidate comes from no server";
    }
    // Gathering must be reported exactly once as started and once as complete, with nothing
    // repeated.
    EXPECT_EQ(caller.delegate->gatheringStates,
        (QList {RTCIceGatheringState::Gathering, RTCIceGatheringState::Complete}));
}

// The factory is asked directly, with no connection. The order G722, PCMU, Opus is the default
// preference, and the first entry carries the 8000 Hz clock rate.
TEST(GstEngineLoopback, SenderCapabilitiesListTheInstalledCodecsInPreferenceOrder)
{
    GstPeerConnectionFactory factory;
    const RTCRtpCapabilities capabilities = factory.rtpSenderCapabilitiesForKind(QStringLiteral("audio"));
    QStringList mimeTypes;
    for (const RTCRtpCodecCapability& capability : capabilities.codecs)
        mimeTypes.append(capability.mimeType);
    EXPECT_EQ(mimeTypes,
        (QStringList {
            QStringLiteral("audio/G722"), QStringLiteral("audio/PCMU"), QStringLiteral("audio/OPUS")}));
    EXPECT_EQ(capabilities.codecs.value(0).clockRate, 8000);
    EXPECT_TRUE(factory.rtpSenderCapabilitiesForKind(QStringLiteral("video")).codecs.isEmpty());
}

// ICE restart is refused twice: up front through supportsIceRestart, and as an error when an offer
// is asked for with the IceRestart mandatory constraint.
TEST(GstEngineLoopback, IceRestartIsReportedUnsupported)
{
    EngineTestPeer caller = EngineTestPeer::make();
    EXPECT_FALSE(caller.connection->supportsIceRestart());
    RTCMediaConstraints restart;
    restart.mandatory.insert(QString::fromLatin1(kRTCMediaConstraintsIceRestart),
        QString::fromLatin1(kRTCMediaConstraintsValueTrue));
    const Completion<DescriptionResult> completion;
    caller.connection->offerForConstraints(restart, descriptionHandler(completion));
    // The completion must not have run before offerForConstraints returns. The result is delivered
    // later, on the event loop, so a caller never sees it while still inside the call.
    EXPECT_FALSE(completion.done()) << "completions never run inside the call";
    ASSERT_TRUE(completion.wait(2000));
    EXPECT_FALSE(completion.value().first);
    const std::optional<RTCError> error = completion.value().second;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, QStringLiteral("ICE restart is not supported"));
}

// The gateway sends the far end's candidates right behind its description: each candidate is handed
// over at once, without waiting for the description to be applied, and none is lost.
TEST(GstEngineLoopback, CandidatesRightBehindTheRemoteDescriptionAreAllAdded)
{
    // Each call to handOver queues setRemoteDescription and then every addIceCandidate back to
    // back, without waiting for any completion. This checks that the engine holds candidates until
    // the description has been applied.
    EngineTestPeer caller = EngineTestPeer::make();
    EngineTestPeer callee = EngineTestPeer::make();
    QList<Completion<std::optional<RTCError>>> added;
    const auto handOver = [&added](EngineTestPeer& to, const RTCSessionDescription& description,
                              const QList<RTCIceCandidate>& candidates) {
        added.append(Completion<std::optional<RTCError>>());
        to.connection->setRemoteDescription(description, added.last().deliver());
        for (const RTCIceCandidate& candidate : candidates) {
            added.append(Completion<std::optional<RTCError>>());
            to.connection->addIceCandidate(candidate, added.last().deliver());
        }
    };

    // The descriptions as created carry no candidate: every candidate travels on its own.
    const std::optional<RTCSessionDescription> offer = caller.offer();
    ASSERT_TRUE(offer);
    ASSERT_FALSE(caller.setLocal(*offer));
    ASSERT_TRUE(caller.waitForGatheringComplete());
    ASSERT_FALSE(caller.delegate->candidates.isEmpty());
    handOver(callee, *offer, caller.delegate->candidates);
    const std::optional<RTCSessionDescription> answer = callee.answer();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(callee.setLocal(*answer));
    ASSERT_TRUE(callee.waitForGatheringComplete());
    ASSERT_FALSE(callee.delegate->candidates.isEmpty());
    handOver(caller, *answer, callee.delegate->candidates);

    // Every queued operation must finish with no error; an empty optional means success. The
    // streamed message runs only when the check fails, and only then does value() hold an error,
    // so dereferencing it there is sound.
    for (const Completion<std::optional<RTCError>>& completion : added) {
        ASSERT_TRUE(completion.wait());
        EXPECT_FALSE(completion.value()) << completion.value()->localizedDescription.toStdString();
    }
    EXPECT_TRUE(caller.waitForConnected());
    EXPECT_TRUE(callee.waitForConnected());
}

TEST(GstEngineLoopback, CandidatesTheEngineCannotUseAreRefused)
{
    EngineTestPeer caller = EngineTestPeer::make();
    EngineTestPeer callee = EngineTestPeer::make();
    const std::optional<RTCSessionDescription> offer = caller.offer();
    ASSERT_TRUE(offer);
    ASSERT_FALSE(callee.setRemote(*offer));

    const QString unparsable = QStringLiteral("The ICE candidate could not be parsed");
    const QString noSuchMedia = QStringLiteral("The ICE candidate names no media section of the description");
    struct Case {
        QString line;
        int mline;
        std::optional<QString> error;
    };
    // Accepted forms include a line with or without the "a=" prefix, lowercase transport, IPv6,
    // TCP active with port 9, srflx with raddr/rport, and a .local hostname. The ones refused as
    // unparsable have, in order: too few fields, a port of 65536 or more, a bad IPv6 or IPv4
    // address, component 0, a priority beyond 32 bits, SCTP transport, an unknown type, a missing
    // "typ" keyword, a bad raddr, "generation" with no value, and a foundation character outside
    // the ICE set of letters, digits, "+" and "/".
    const Case cases[] = {
        {"candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host", 0, std::nullopt},
        {"a=candidate:1 1 udp 2015363327 127.0.0.1 40001 typ host", 0, std::nullopt},
        {"candidate:Ab+/9 1 UDP 2015363327 ::1 40002 typ host generation 0 ufrag x", 0, std::nullopt},
        {"candidate:2 1 TCP 1015021823 127.0.0.1 9 typ host tcptype active", 0, std::nullopt},
        {"candidate:3 1 UDP 1677729535 127.0.0.1 40003 typ srflx raddr 0.0.0.0 rport 0", 0, std::nullopt},
        {"candidate:4 1 UDP 2015363327 a1b2-c3.local 40004 typ host", 0, std::nullopt},
        {"candidate:1", 0, unparsable},
        {"candidate:1 1 UDP 2015363327 127.0.0.1 99999999999 typ host", 0, unparsable},
        {"candidate:1 1 UDP 2015363327 127.0.0.1 65536 typ host", 0, unparsable},
        {"candidate:1 1 UDP 2015363327 ::zz::1::: 40000 typ host", 0, unparsable},
        {"candidate:1 1 UDP 2015363327 300.1.1.1 40000 typ host", 0, unparsable},
        {"candidate:1 0 UDP 2015363327 127.0.0.1 40000 typ host", 0, unparsable},
        {"candidate:1 1 UDP 99999999999 127.0.0.1 40000 typ host", 0, unparsable},
        {"candidate:1 1 SCTP 2015363327 127.0.0.1 40000 typ host", 0, unparsable},
        {"candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ bogus", 0, unparsable},
        {"candidate:1 1 UDP 2015363327 127.0.0.1 40000 host", 0, unparsable},
        {"candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ srflx raddr ::zz rport 1", 0, unparsable},
        {"candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host generation", 0, unparsable},
        {"candidate:x;y 1 UDP 2015363327 127.0.0.1 40000 typ host", 0, unparsable},
        {"candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host", 1, noSuchMedia},
        {"candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host", 7, noSuchMedia},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString() + " at " + std::to_string(c.mline));
        const Completion<std::optional<RTCError>> added;
        callee.connection->addIceCandidate(
            RTCIceCandidate {c.line, c.mline, std::nullopt, std::nullopt}, added.deliver());
        ASSERT_TRUE(added.wait());
        // Compares the error text, or nullopt on success, with the expected outcome, so an
        // unexpected success and a wrong message fail in the same way.
        EXPECT_EQ(added.value() ? std::optional(added.value()->localizedDescription) : std::nullopt, c.error);
    }
}

// The offer with `extra` media sections after its own: each an m= line with its own media id and the
// offer's ICE and DTLS attributes, then the given attribute lines.
QString withExtraMedia(const QString& sdp, const QList<QStringList>& extra)
{
    // Copies the offer's first ufrag, pwd, fingerprint and setup lines so every added section
    // joins the same ICE and DTLS session. If the offer lacks one, an empty line takes its place.
    QStringList shared;
    for (const char* prefix : {"a=ice-ufrag:", "a=ice-pwd:", "a=fingerprint:", "a=setup:"})
        shared.append(linesStartingWith(sdp, QString::fromLatin1(prefix)).value(0));
    QString result = sdp;
    for (qsizetype i = 0; i < extra.size(); ++i) {
        // The first entry of each extra list is its m= line; the remaining entries are attribute
        // lines added after the shared ones and the media id.
        QStringList section {extra.at(i).first(), QStringLiteral("c=IN IP4 0.0.0.0")};
        section += shared;
        // Media ids run extra0, extra1, and so on, so they never clash with each other or with the
        // offer's own audio id.
        section.append(QStringLiteral("a=mid:extra%1").arg(i));
        section += extra.at(i).mid(1);
        result += section.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    }
    return result;
}

TEST(GstEngineLoopback, RemoteDescriptionsThatAreNoSdpOrTooLargeAreRefused)
{
    EngineTestPeer caller = EngineTestPeer::make();
    const std::optional<RTCSessionDescription> offer = caller.offer();
    ASSERT_TRUE(offer);
    QString noOrigin = offer->sdp;
    // Removes the o= origin line, which is mandatory in SDP, so this text must be refused as
    // unparsable.
    noOrigin.remove(QRegularExpression(QStringLiteral("o=[^\r]*\r\n")));
    const QStringList audio {QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 0"), QStringLiteral("a=recvonly")};
    struct Case {
        const char* name;
        QString sdp;
        std::optional<QString> error;
    };
    // The limit is 8 media sections in total. The offer's own audio section plus 7 extras makes 8
    // and is accepted; plus 8 extras makes 9 and is refused.
    const Case cases[] = {
        {"empty", QString(), QStringLiteral("The session description could not be parsed")},
        {"not SDP", QStringLiteral("hello world"),
            QStringLiteral("The session description could not be parsed")},
        {"no origin", noOrigin, QStringLiteral("The session description could not be parsed")},
        {"nine media sections", withExtraMedia(offer->sdp, QList<QStringList>(8, audio)),
            QStringLiteral("The session description has more than 8 media sections")},
        {"eight media sections", withExtraMedia(offer->sdp, QList<QStringList>(7, audio)), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineTestPeer callee = EngineTestPeer::make();
        const std::optional<RTCError> error
            = callee.setRemote(RTCSessionDescription {RTCSdpType::Offer, c.sdp});
        // An empty string stands for "no error" on both sides, so one comparison covers the
        // failure and success cases alike.
        EXPECT_EQ(error.value_or(RTCError()).localizedDescription, c.error.value_or(QString()));
        // A refused description must leave no remote description behind; an accepted one must be
        // stored.
        EXPECT_EQ(callee.connection->remoteDescription().has_value(), !c.error);
    }
}

// An offer with an added video section and an added data section must be answered with all three
// sections, in order. Only audio keeps a port; the other two have port 0, the SDP way of rejecting
// a media section.
TEST(GstEngineLoopback, OfferWithVideoAndDataIsAnsweredWithThoseSectionsRejected)
{
    EngineTestPeer caller = EngineTestPeer::make();
    EngineTestPeer callee = EngineTestPeer::make();
    const std::optional<RTCSessionDescription> offer = caller.offer();
    ASSERT_TRUE(offer);
    const QString sdp = withExtraMedia(offer->sdp,
        {{QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96"), QStringLiteral("a=sendrecv"),
             QStringLiteral("a=rtpmap:96 VP8/90000")},
            {QStringLiteral("m=application 9 UDP/DTLS/SCTP webrtc-datachannel"),
                QStringLiteral("a=sctp-port:5000")}});
    ASSERT_FALSE(callee.setRemote(RTCSessionDescription {RTCSdpType::Offer, sdp}));
    const std::optional<RTCSessionDescription> answer = callee.answer();
    ASSERT_TRUE(answer);
    const QStringList media = linesStartingWith(answer->sdp, QStringLiteral("m="));
    ASSERT_EQ(media.size(), 3) << answer->sdp.toStdString();
    EXPECT_TRUE(media.at(0).startsWith(QLatin1String("m=audio 9 "))) << media.at(0).toStdString();
    EXPECT_TRUE(media.at(1).startsWith(QLatin1String("m=video 0 "))) << media.at(1).toStdString();
    EXPECT_TRUE(media.at(2).startsWith(QLatin1String("m=application 0 "))) << media.at(2).toStdString();

    // The answer applies, and no candidate is offered for a rejected section.
    ASSERT_FALSE(callee.setLocal(*answer));
    ASSERT_TRUE(callee.waitForGatheringComplete());
    ASSERT_FALSE(callee.delegate->candidates.isEmpty());
    for (const RTCIceCandidate& candidate : callee.delegate->candidates)
        EXPECT_EQ(candidate.sdpMLineIndex, 0) << candidate.sdp.toStdString();
}

// offered is a function, so each case builds its capability only when run. mimeType is what the
// inbound statistics must report for that case.
struct CodecCase {
    const char* name;
    RTCRtpCodecCapability (*offered)();
    const char* mimeType;
};

// Printed by its name: the test's listed name stays the same from one build to the next.
void PrintTo(const CodecCase& codec, std::ostream* out)
{
    *out << codec.name;
}

class GstEngineCodec : public ::testing::TestWithParam<CodecCase> { };

// For each codec, the caller prefers only that codec. Audio must then arrive above -30 dBFS in
// both directions, and the statistics must name the same codec.
TEST_P(GstEngineCodec, ToneArrivesAboveMinus30DbfsBothWays)
{
    EngineTestPeer caller = EngineTestPeer::make();
    EngineTestPeer callee = EngineTestPeer::make();
    caller.preferCodecs({GetParam().offered()});
    QString answer;
    // Passes &answer so the answer's final SDP is available for the checks that follow.
    ASSERT_TRUE(connectPeers(caller, callee, nullptr, &answer));
    // The answer picks the offered codec and, once gathered, carries its candidates.
    EXPECT_FALSE(linesStartingWith(answer, QStringLiteral("a=candidate:")).isEmpty());
    // mid(6) strips "audio/", the first six characters, so "audio/G722" becomes "G722". That is
    // found without regard to case in the first rtpmap line, for example "a=rtpmap:9 G722/8000".
    EXPECT_TRUE(linesStartingWith(answer, QStringLiteral("a=rtpmap:"))
                    .value(0)
                    .contains(GetParam().offered().mimeType.mid(6), Qt::CaseInsensitive))
        << answer.toStdString();

    EXPECT_TRUE(callee.waitForReceivedLevel(kMinus30Dbfs, true));
    EXPECT_TRUE(caller.waitForReceivedLevel(kMinus30Dbfs, true));

    const RTCStatisticsReport report = callee.statistics();
    const RTCStatistics* inbound = firstOfType(report, QStringLiteral("inbound-rtp"));
    ASSERT_TRUE(inbound);
    // Follows the inbound entry's codecId to the codec entry in the same report, since the codec
    // is reported separately from the stream.
    const RTCStatistics codecEntry
        = report.statistics.value(inbound->values.value(QStringLiteral("codecId")).toString());
    EXPECT_EQ(codecEntry.values.value(QStringLiteral("mimeType")).toString().toUpper(),
        QString::fromLatin1(GetParam().mimeType).toUpper());

    // Events came on the main thread, with a remote stream. ICE said connected once, and never
    // completed: webrtcbin's completed is its connected state, so that a later loss reads
    // connected -> disconnected.
    for (EngineTestPeer* peer : {&caller, &callee}) {
        EXPECT_TRUE(peer->delegate->allOnMainThread);
        EXPECT_EQ(peer->delegate->streams.size(), 1);
        const QList<RTCIceConnectionState>& ice = peer->delegate->iceConnectionStates;
        EXPECT_EQ(ice.count(RTCIceConnectionState::Connected), 1);
        EXPECT_FALSE(ice.contains(RTCIceConnectionState::Completed));
        EXPECT_EQ(peer->delegate->connectionStates.last(), RTCPeerConnectionState::Connected);
    }
}

// Test names come from the name field, so each instance is listed as
// Codecs/GstEngineCodec.ToneArrivesAboveMinus30DbfsBothWays/G722 and so on.
INSTANTIATE_TEST_SUITE_P(Codecs, GstEngineCodec,
    ::testing::Values(CodecCase {"G722", g722, "audio/G722"}, CodecCase {"PCMU", pcmu, "audio/PCMU"},
        CodecCase {"Opus", opus, "audio/OPUS"}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// Disabling the caller's track silences its audio at the far end but keeps RTP flowing. The
// received level must fall below -60 dBFS while the packet count keeps growing.
TEST(GstEngineLoopback, DisabledTrackKeepsPacketsFlowingWhileTheFarEndFallsSilent)
{
    EngineTestPeer caller = EngineTestPeer::make();
    EngineTestPeer callee = EngineTestPeer::make();
    caller.preferCodecs({g722(), pcmu()});
    ASSERT_TRUE(connectPeers(caller, callee));
    ASSERT_TRUE(callee.waitForReceivedLevel(kMinus30Dbfs, true));

    caller.track->setEnabled(false);
    EXPECT_FALSE(caller.track->isEnabled());
    EXPECT_TRUE(callee.waitForReceivedLevel(kMinus60Dbfs, false));
    // The count is taken only after silence is reached. More than 5 new packets in 400 ms then
    // shows that packets are still being sent, not that a tail of earlier audio arrived.
    const qint64 before = callee.packetsReceived();
    QTest::qWait(400);
    EXPECT_GT(callee.packetsReceived(), before + 5) << "RTP keeps flowing while the track is disabled";

    caller.track->setEnabled(true);
    EXPECT_TRUE(callee.waitForReceivedLevel(kMinus30Dbfs, true));
}

TEST(GstEngineLoopback, StatisticsChainTransportToSelectedPairToLocalCandidate)
{
    EngineTestPeer caller = EngineTestPeer::make();
    EngineTestPeer callee = EngineTestPeer::make();
    caller.preferCodecs({g722(), pcmu()});
    ASSERT_TRUE(connectPeers(caller, callee));

    RTCStatisticsReport report;
    // The far end's receiver report comes with its first RTCP packet that follows our first RTP
    // packet: usually at once, at worst one randomised RTCP interval (up to 7.5 s) later.
    const bool reported = QTest::qWaitFor(
        [&caller, &report] {
            report = caller.statistics();
            const RTCStatistics* remoteInbound = firstOfType(report, QStringLiteral("remote-inbound-rtp"));
            return remoteInbound && remoteInbound->values.contains(QStringLiteral("jitter"));
        },
        12000);
    ASSERT_TRUE(reported) << QStringList(report.statistics.keys()).join(u' ').toStdString();

    // Wall-clock time in microseconds. Each entry's timestamp must lie within 5e6 µs, that is 5 s,
    // of it.
    const qint64 nowUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    for (const RTCStatistics& entry : report.statistics)
        EXPECT_NEAR(entry.timestampUs, double(nowUs), 5e6) << entry.id.toStdString();

    const RTCStatistics* outbound = firstOfType(report, QStringLiteral("outbound-rtp"));
    const RTCStatistics* inbound = firstOfType(report, QStringLiteral("inbound-rtp"));
    ASSERT_TRUE(outbound && inbound);
    EXPECT_GT(outbound->values.value(QStringLiteral("packetsSent")).toLongLong(), 0);
    EXPECT_GT(inbound->values.value(QStringLiteral("packetsReceived")).toLongLong(), 0);
    EXPECT_EQ(inbound->values.value(QStringLiteral("kind")).toString(), QStringLiteral("audio"));
    EXPECT_EQ(report.statistics.value(outbound->values.value(QStringLiteral("codecId")).toString())
                  .values.value(QStringLiteral("mimeType")),
        QStringLiteral("audio/G722"));
    const RTCStatistics source
        = report.statistics.value(outbound->values.value(QStringLiteral("mediaSourceId")).toString());
    EXPECT_EQ(source.type, QStringLiteral("media-source"));
    EXPECT_GT(source.values.value(QStringLiteral("audioLevel")).toDouble(), kMinus30Dbfs);

    // The transport entry is looked up by its fixed id "T01". From there the chain is followed:
    // transport to selected pair, then to its local and remote candidates.
    const RTCStatistics transport = report.statistics.value(QStringLiteral("T01"));
    ASSERT_EQ(transport.type, QStringLiteral("transport"));
    const RTCStatistics pair = report.statistics.value(
        transport.values.value(QStringLiteral("selectedCandidatePairId")).toString());
    ASSERT_EQ(pair.type, QStringLiteral("candidate-pair"));
    EXPECT_TRUE(pair.values.value(QStringLiteral("nominated")).toBool());
    EXPECT_EQ(pair.values.value(QStringLiteral("state")), QStringLiteral("succeeded"));
    const RTCStatistics local
        = report.statistics.value(pair.values.value(QStringLiteral("localCandidateId")).toString());
    EXPECT_EQ(local.type, QStringLiteral("local-candidate"));
    EXPECT_EQ(local.values.value(QStringLiteral("address")), QStringLiteral("127.0.0.1"));
    // On a loopback interface the candidate reports its network type as "unknown".
    EXPECT_EQ(local.values.value(QStringLiteral("networkType")), QStringLiteral("unknown"));
    const RTCStatistics remote
        = report.statistics.value(pair.values.value(QStringLiteral("remoteCandidateId")).toString());
    EXPECT_EQ(remote.type, QStringLiteral("remote-candidate"));

    const RTCStatistics* remoteOutbound = firstOfType(report, QStringLiteral("remote-outbound-rtp"));
    ASSERT_TRUE(remoteOutbound);
    EXPECT_EQ(remoteOutbound->values.value(QStringLiteral("kind")), QStringLiteral("audio"));
    // Every statistics key must be camelCase, such as packetsSent. A hyphen in a key would mean a
    // name was passed through from the underlying library without being translated.
    for (const RTCStatistics& entry : report.statistics) {
        for (const QString& key : entry.values.keys())
            EXPECT_FALSE(key.contains(u'-')) << key.toStdString();
    }
}

// Closes while an offer is still pending. The offer must fail with a closed error, statistics must
// come back empty, and the delegate must receive no further events.
TEST(GstEngineLoopback, CloseFailsPendingOperationsAndSilencesTheDelegate)
{
    EngineTestPeer caller = EngineTestPeer::make();
    const Completion<DescriptionResult> offered;
    caller.connection->offerForConstraints({}, descriptionHandler(offered));
    caller.connection->close();
    // A snapshot of the event count at close. Comparing it after the wait below catches any
    // gathering, signaling or candidate event delivered late.
    const qsizetype eventsAtClose = caller.delegate->gatheringStates.size()
        + caller.delegate->signalingStates.size() + caller.delegate->candidates.size();
    ASSERT_TRUE(offered.wait(2000));
    const std::optional<RTCError> offerError = offered.value().second;
    ASSERT_TRUE(offerError);
    EXPECT_EQ(offerError->localizedDescription, QStringLiteral("The peer connection is closed"));
    EXPECT_EQ(caller.connection->connectionState(), RTCPeerConnectionState::Closed);
    EXPECT_EQ(caller.connection->signalingState(), RTCSignalingState::Closed);

    const Completion<RTCStatisticsReport> statistics;
    caller.connection->statisticsWithCompletionHandler(statistics.deliver());
    ASSERT_TRUE(statistics.wait(2000));
    EXPECT_TRUE(statistics.value().statistics.isEmpty());
    // Gives any event already queued on the loop 100 ms to arrive before the counts are compared.
    QTest::qWait(100);
    EXPECT_EQ(caller.delegate->gatheringStates.size() + caller.delegate->signalingStates.size()
            + caller.delegate->candidates.size(),
        eventsAtClose);
}

// The delegate is held outside the peer, so it outlives the connection. Anything called on it
// after destruction would be recorded, not be a use of freed memory.
TEST(GstEngineLoopback, ConnectionDestroyedWithWorkInFlightCallsNothing)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    {
        EngineTestPeer caller = EngineTestPeer::make();
        caller.connection->setDelegate(delegate);
        const std::optional<RTCSessionDescription> offer = caller.offer();
        ASSERT_TRUE(offer);
        // Starts applying the offer, which sets off gathering, and leaves the scope at once, so
        // the connection is destroyed with that work in flight.
        caller.connection->setLocalDescription(*offer, [](std::optional<RTCError>) {});
    }
    // Gives in-flight work 300 ms to reach the delegate. No candidate may have been recorded after
    // the connection was destroyed.
    QTest::qWait(300);
    EXPECT_TRUE(delegate->candidates.isEmpty());
}

} // namespace
} // namespace halyard::test
