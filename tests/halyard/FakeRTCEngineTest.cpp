/*
 * Tests the fake engine itself, so that tests built on it can rely on how it behaves. Each test
 * makes a connection through the factory and drives it directly. One checks that ICE restart
 * offers are refused unless scripted to work, one that Manual completions wait and then run in
 * request order, and one that an emitted candidate reaches both the delegate and the local
 * description.
 */
#include "FakeRTCEngine.h"

#include <QTest>

#include <gtest/gtest.h>

namespace halyard::test {
namespace {

// Records only the candidate and gathering-state callbacks that the candidate test checks.
class CountingDelegate final : public RTCPeerConnectionDelegate {
public:
    QList<RTCIceCandidate> candidates;
    QList<RTCIceGatheringState> gatheringStates;
    void didGenerateIceCandidate(RTCPeerConnection&, const RTCIceCandidate& candidate) override
    {
        candidates.append(candidate);
    }
    void didChangeIceGatheringState(RTCPeerConnection&, RTCIceGatheringState state) override
    {
        gatheringStates.append(state);
    }
};

// Constraints that mandate an ICE restart, the case the fake refuses while iceRestartSupported is
// false.
RTCMediaConstraints iceRestart()
{
    RTCMediaConstraints constraints;
    constraints.mandatory.insert(QString::fromLatin1(kRTCMediaConstraintsIceRestart),
        QString::fromLatin1(kRTCMediaConstraintsValueTrue));
    return constraints;
}

TEST(FakeRTCEngine, IceRestartFailsLikeTheRealEngineUnlessScriptedToWork)
{
    FakePeerConnectionFactory factory;
    // No delegate: an empty weak_ptr, since this test only looks at completion handlers.
    auto connection = std::static_pointer_cast<FakePeerConnection>(
        factory.peerConnectionWithConfiguration({}, {}, std::weak_ptr<RTCPeerConnectionDelegate>()));

    std::optional<RTCError> error;
    connection->offerForConstraints(iceRestart(),
        [&error](std::optional<RTCSessionDescription>, std::optional<RTCError> failure) { error = failure; });
    // Completion defaults to Immediate, so the handler has already run when offerForConstraints
    // returns.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, QStringLiteral("ICE restart is not supported"));

    std::optional<RTCSessionDescription> first;
    std::optional<RTCSessionDescription> restarted;
    // Changed on a connection already in use, after its first, refused offer.
    connection->iceRestartSupported = true;
    connection->offerForConstraints(
        {}, [&first](std::optional<RTCSessionDescription> offer, std::optional<RTCError>) { first = offer; });
    connection->offerForConstraints(
        iceRestart(), [&restarted](std::optional<RTCSessionDescription> offer, std::optional<RTCError>) {
            restarted = offer;
        });
    ASSERT_TRUE(first && restarted);
    EXPECT_NE(first->sdp, restarted->sdp) << "a restart offer carries new ICE credentials";
    // Three offers were made, the refused one included, and each was recorded.
    EXPECT_EQ(connection->offerConstraints.size(), 3);
}

TEST(FakeRTCEngine, ManualCompletionsRunInOrderWhenTheTestSays)
{
    FakePeerConnectionFactory factory;
    // The hook runs before the factory returns the connection, so both requests below already
    // complete Manually and the set fails.
    factory.onConnectionCreated = [](FakePeerConnection& connection) {
        connection.completion = FakePeerConnection::Completion::Manual;
        // The third field is what the handler reads as localizedDescription, so "refused" is what
        // lands in order.
        connection.setLocalError = RTCError {QStringLiteral("test"), 7, QStringLiteral("refused")};
    };
    auto connection = std::static_pointer_cast<FakePeerConnection>(
        factory.peerConnectionWithConfiguration({}, {}, std::weak_ptr<RTCPeerConnectionDelegate>()));
    QStringList order;
    connection->offerForConstraints(
        {}, [&order](std::optional<RTCSessionDescription>, std::optional<RTCError>) {
            order.append(QStringLiteral("offer"));
        });
    connection->setLocalDescription(
        {RTCSdpType::Offer, QStringLiteral("v=0\r\n")}, [&order](std::optional<RTCError> error) {
            order.append(error ? error->localizedDescription : QString());
        });
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(connection->pendingCompletions(), 2);
    connection->completeAll();
    EXPECT_EQ(order, (QStringList {QStringLiteral("offer"), QStringLiteral("refused")}));
    EXPECT_FALSE(connection->localDescription()) << "a refused description is not kept";
}

TEST(FakeRTCEngine, EmittedCandidatesReachTheDelegateAndTheLocalDescription)
{
    FakePeerConnectionFactory factory;
    auto delegate = std::make_shared<CountingDelegate>();
    auto connection = std::static_pointer_cast<FakePeerConnection>(
        factory.peerConnectionWithConfiguration({}, {}, delegate));
    // Gives the connection a local description for emitCandidate to add the candidate's line to;
    // under the default Immediate completion it is kept before the next line.
    connection->setLocalDescription(
        {RTCSdpType::Offer, QStringLiteral("v=0\r\n")}, [](std::optional<RTCError>) {});
    connection->emitIceGatheringState(RTCIceGatheringState::Gathering);
    // The candidate line, its m-line index 0, its mid and the server it was gathered from.
    const RTCIceCandidate relay {QStringLiteral("candidate:1 1 UDP 1 10.0.0.1 5000 typ relay"), 0,
        QStringLiteral("audio0"), QStringLiteral("turn:turn.example.net:3478?transport=udp")};
    connection->emitCandidate(relay);

    EXPECT_EQ(delegate->candidates, QList {relay});
    EXPECT_EQ(delegate->gatheringStates, QList {RTCIceGatheringState::Gathering});
    EXPECT_EQ(connection->iceGatheringState(), RTCIceGatheringState::Gathering);
    // The candidate's line goes into the sdp with an "a=" prefix.
    EXPECT_TRUE(
        connection->localDescription()->sdp.contains(QStringLiteral("a=candidate:1 1 UDP 1 10.0.0.1")));

    delegate.reset();
    connection->emitCandidate(relay); // the delegate is held weakly: nothing to call, no crash
}

} // namespace
} // namespace halyard::test
