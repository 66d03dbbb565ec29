/*
 * Runs the engine's peers against a TURN server the fixture starts for each test and checks which
 * ICE candidates they gather and use. `configuration` points a peer only at that server and sets
 * its transport policy; `candidateTypes` reads each candidate's type from its SDP line. Forced
 * relay must yield only relay candidates carrying the server's URL, an unforced policy must add
 * host ones, and two relay-only peers must still carry audio through the server.
 */
#include "EngineTestPeer.h"
#include "TurnServerFixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace halyard::test {
namespace {

class GstEngineRelay : public ::testing::Test {
protected:
    // A server that fails to start ends the test here, with the fixture's own error as the
    // message.
    void SetUp() override { ASSERT_TRUE(turn.start()) << turn.errorString().toStdString(); }

    RTCConfiguration configuration(RTCIceTransportPolicy policy) const
    {
        RTCConfiguration configuration;
        configuration.iceServers = {turn.iceServer()};
        configuration.iceTransportPolicy = policy;
        return configuration;
    }

    TurnServerFixture turn;
};

QStringList candidateTypes(const QList<RTCIceCandidate>& candidates)
{
    QStringList types;
    for (const RTCIceCandidate& candidate : candidates) {
        const QStringList pieces = candidate.sdp.split(u' ');
        types.append(pieces.value(pieces.indexOf(QStringLiteral("typ")) + 1));
    }
    return types;
}

TEST_F(GstEngineRelay, ForcedRelayGathersRelayCandidatesOnlyWithTheTurnUrl)
{
    EngineTestPeer caller = EngineTestPeer::make(
        EngineTestPeer::loopbackOptions(), configuration(RTCIceTransportPolicy::Relay));
    const std::optional<RTCSessionDescription> offer = caller.offer();
    ASSERT_TRUE(offer);
    ASSERT_FALSE(caller.setLocal(*offer));
    ASSERT_TRUE(caller.waitForGatheringComplete(8000));

    // These are the candidates reported to the delegate while gathering ran.
    const QList<RTCIceCandidate>& candidates = caller.delegate->candidates;
    ASSERT_FALSE(candidates.isEmpty()) << "the TURN server gave no relay candidate";
    for (const RTCIceCandidate& candidate : candidates) {
        EXPECT_EQ(candidateTypes({candidate}), QStringList {QStringLiteral("relay")})
            << candidate.sdp.toStdString();
        EXPECT_EQ(candidate.serverUrl, turn.url());
    }
    // The local description is checked as well, so a candidate written into the SDP, not only one
    // reported to the delegate, must be relayed too.
    for (const QString& line : caller.connection->localDescription()->sdp.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1String("a=candidate:"))) {
            EXPECT_TRUE(line.contains(QLatin1String(" typ relay"))) << line.toStdString();
        }
    }
}

TEST_F(GstEngineRelay, WithoutForcingHostAndRelayCandidatesAreGathered)
{
    EngineTestPeer caller
        = EngineTestPeer::make(EngineTestPeer::loopbackOptions(), configuration(RTCIceTransportPolicy::All));
    const std::optional<RTCSessionDescription> offer = caller.offer();
    ASSERT_TRUE(offer);
    ASSERT_FALSE(caller.setLocal(*offer));
    ASSERT_TRUE(caller.waitForGatheringComplete(8000));
    const QStringList types = candidateTypes(caller.delegate->candidates);
    EXPECT_TRUE(types.contains(QStringLiteral("host")));
    EXPECT_TRUE(types.contains(QStringLiteral("relay")));
}

TEST_F(GstEngineRelay, RelayedCallCarriesAudioAndReportsItsRelayCandidate)
{
    EngineTestPeer caller = EngineTestPeer::make(
        EngineTestPeer::loopbackOptions(), configuration(RTCIceTransportPolicy::Relay));
    EngineTestPeer callee = EngineTestPeer::make(
        EngineTestPeer::loopbackOptions(), configuration(RTCIceTransportPolicy::Relay));
    ASSERT_TRUE(connectPeers(caller, callee));
    EXPECT_TRUE(QTest::qWaitFor(
        [&callee] {
            const std::optional<double> level = callee.audioLevel(QStringLiteral("inbound-rtp"));
            // 0.0316 is 10^(-30/20), an amplitude of −30 dBFS, so near-silence does not count as
            // audio arriving.
            return level && *level > 0.0316;
        },
        5000));

    const RTCStatisticsReport report = caller.statistics();
    // The entry keyed "T01" names the selected candidate pair, and that pair names its local
    // candidate, whose type, URL and protocol show the audio went through the TURN server.
    const RTCStatistics pair
        = report.statistics.value(report.statistics.value(QStringLiteral("T01"))
                                      .values.value(QStringLiteral("selectedCandidatePairId"))
                                      .toString());
    const RTCStatistics local
        = report.statistics.value(pair.values.value(QStringLiteral("localCandidateId")).toString());
    EXPECT_EQ(local.values.value(QStringLiteral("candidateType")), QStringLiteral("relay"));
    EXPECT_EQ(local.values.value(QStringLiteral("url")), turn.url());
    EXPECT_EQ(local.values.value(QStringLiteral("relayProtocol")), QStringLiteral("udp"));
}

} // namespace
} // namespace halyard::test
