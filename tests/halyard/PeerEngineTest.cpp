// Peers on the real engine (webrtcbin on 127.0.0.1, a test tone, real timers): relay through a
// private TURN server, and two peers that negotiate and connect the traditional and the trickle way.
#include "EngineTestPeer.h"
#include "LoggedMessages.h"
#include "SignallingLoopback.h"
#include "TurnServerFixture.h"

#include <Halyard/call/Peer.h>
#include <Halyard/gst/GstPeerConnectionFactory.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/signalling/Socket.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using halyard::Peer;
using halyard::RTCIceCandidate;
using halyard::RTCIceServer;
using halyard::RTCSessionDescription;

namespace {

// The call's side of a peer: the descriptions it is handed, when, and the peer's connection states.
class EngineCall final : public halyard::PeerDelegate {
public:
    // Holds a reference to the fixture's clock, so the clock must outlive this object; the fixture
    // owns both.
    explicit EngineCall(const QElapsedTimer& clock)
        : m_clock(clock)
    {
    }
    // Records every end, including one without a description. onEnded is passed only real
    // descriptions, so a chained step never sees nullopt.
    void onNegotiationEnded(const std::optional<RTCSessionDescription>& sdp) override
    {
        descriptions.append(sdp);
        endedAtMs.append(m_clock.elapsed());
        if (onEnded && sdp)
            onEnded(*sdp);
    }

    QList<std::optional<RTCSessionDescription>> descriptions;
    // Milliseconds on the fixture clock, one entry per element of descriptions.
    QList<qint64> endedAtMs;
    std::function<void(const RTCSessionDescription&)> onEnded;

private:
    const QElapsedTimer& m_clock;
};

// A peer together with what the test observed of it; the closures set in watch write into these
// fields by reference.
struct EnginePeer {
    std::shared_ptr<Peer> peer;
    std::shared_ptr<EngineCall> call;
    QList<RTCIceCandidate> candidates;
    QList<qint64> candidateAtMs;
    // Set once the peer reaches Connected and never cleared, so later state changes do not undo
    // it.
    bool connected = false;
};

QStringList candidateTypes(const QString& sdp)
{
    QStringList types;
    for (const QString& line : sdp.split("\r\n")) {
        if (line.startsWith("a=candidate:"))
            types.append(line.section(" typ ", 1).section(' ', 0, 0));
    }
    return types;
}

struct PeerEngineFixture : ::testing::Test {
    PeerEngineFixture() { clock.start(); }

    // Each peer gets its own engine factory with loopback options, so candidates stay on
    // 127.0.0.1.
    EnginePeer make(const QList<RTCIceServer>& servers, bool forceRelay, bool trickle, bool answering)
    {
        halyard::MediaEnvironment environment;
        environment.engine = std::make_shared<halyard::GstPeerConnectionFactory>(
            halyard::test::EngineTestPeer::loopbackOptions());
        EnginePeer made;
        // Arguments in order: ICE servers, an unnamed false, forceRelay, trickle and answering.
        made.peer = Peer::create(servers, false, forceRelay, trickle, answering, {}, environment);
        made.call = std::make_shared<EngineCall>(clock);
        // The delegate is shared with the peer, so its recorded descriptions survive as long as
        // either holds it.
        made.peer->setDelegate(made.call);
        made.peer->setSessionId(QStringLiteral("session"));
        made.peer->setCallId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        return made;
    }

    // Keeps the candidates that reach the peer's closure (a traditional peer skips none before its
    // negotiation ends), with their times, and whether the peer connected.
    static void watch(EnginePeer& made, const QElapsedTimer& clock)
    {
        // The closures capture made by reference, so the EnginePeer must stay where it is for as
        // long as the peer can call back.
        made.peer->events.onIceCandidate = [&made, &clock](const RTCIceCandidate& candidate) {
            made.candidates.append(candidate);
            made.candidateAtMs.append(clock.elapsed());
        };
        made.peer->events.onPeerConnectionStateChange = [&made](halyard::RTCPeerConnectionState state) {
            if (state == halyard::RTCPeerConnectionState::Connected)
                made.connected = true;
        };
    }

    // Applies the far end's description; `then` runs once it is applied, unless the test has ended by
    // then (a connection released early completes later, with the closed error).
    void applyRemote(EnginePeer& made, const RTCSessionDescription& description, std::function<void()> then)
    {
        // The completion holds only a weak reference to m_alive. Once the fixture is destroyed it
        // returns before touching then or its captures.
        made.peer->connection()->setRemoteDescription(description,
            [alive = std::weak_ptr<const bool>(m_alive), then = std::move(then)](
                std::optional<halyard::RTCError> error) {
                if (alive.expired())
                    return;
                EXPECT_FALSE(error) << (error ? error->localizedDescription.toStdString() : std::string());
                if (then)
                    then();
            });
    }

    // Waits up to 3 s for a report. Returns -1 when none arrives or no inbound-rtp entry is
    // present; if there are several, the last one wins.
    static qint64 packetsReceived(EnginePeer& made)
    {
        const halyard::test::Completion<halyard::RTCStatisticsReport> statistics;
        made.peer->connection()->statisticsWithCompletionHandler(statistics.deliver());
        (void)statistics.wait(3000);
        qint64 packets = -1;
        for (const halyard::RTCStatistics& entry : statistics.value().statistics) {
            if (entry.type == "inbound-rtp")
                packets = entry.values.value("packetsReceived").toLongLong();
        }
        return packets;
    }

    QElapsedTimer clock;

private:
    // Released with the fixture, before any completion of a connection the test released can run.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

struct PeerRelayFixture : PeerEngineFixture {
    // A TURN server that fails to start ends the test here, with its error text.
    void SetUp() override { ASSERT_TRUE(turn.start()) << turn.errorString().toStdString(); }
    halyard::test::TurnServerFixture turn;
};

TEST_F(PeerRelayFixture, ForcedRelayOffersRelayCandidatesOnlyAQuietPeriodAfterTheLastOne)
{
    // forceRelay is true, so only relay candidates should be offered.
    EnginePeer caller = make({turn.iceServer()}, true, false, false);
    watch(caller, clock);
    caller.peer->offer(std::nullopt, [](auto, auto) {});
    ASSERT_TRUE(QTest::qWaitFor([&caller]() { return !caller.call->descriptions.isEmpty(); }, 10000));

    ASSERT_TRUE(caller.call->descriptions.first());
    const QStringList types = candidateTypes(caller.call->descriptions.first()->sdp);
    ASSERT_FALSE(types.isEmpty());
    // Every candidate type in the offer must be relay; the join prints them if one is not.
    EXPECT_EQ(types.filter("relay").size(), types.size()) << types.join(' ').toStdString();
    ASSERT_FALSE(caller.candidates.isEmpty());
    for (const RTCIceCandidate& candidate : caller.candidates)
        EXPECT_EQ(candidate.serverUrl, turn.url());

    // The time from the last candidate to the end of negotiation must lie from 295 ms up to, but
    // not including, 1000 ms.
    const qint64 quiet = caller.call->endedAtMs.first() - caller.candidateAtMs.last();
    EXPECT_GE(quiet, 295);
    EXPECT_LT(quiet, 1000);
    // Waits 400 ms more to show that negotiation does not end a second time.
    QTest::qWait(400);
    EXPECT_EQ(caller.call->descriptions.size(), 1);
}

TEST_F(PeerRelayFixture, WithoutForcingTheOfferCarriesHostAndRelayCandidates)
{
    EnginePeer caller = make({turn.iceServer()}, false, false, false);
    caller.peer->offer(std::nullopt, [](auto, auto) {});
    ASSERT_TRUE(QTest::qWaitFor([&caller]() { return !caller.call->descriptions.isEmpty(); }, 10000));
    const QStringList types = candidateTypes(caller.call->descriptions.first()->sdp);
    EXPECT_TRUE(types.contains("host")) << types.join(' ').toStdString();
    EXPECT_TRUE(types.contains("relay")) << types.join(' ').toStdString();
}

// Without any ICE server the traditional negotiation ends with gathering, and the call connects.
TEST_F(PeerEngineFixture, TwoTraditionalPeersNegotiateAndConnect)
{
    // Captures warnings so that the log line about ending without a server candidate can be
    // checked.
    LogCapture capture(halyard::LogLevel::warning);
    EnginePeer caller = make({}, false, false, false);
    EnginePeer callee = make({}, false, false, true);
    watch(caller, clock);
    watch(callee, clock);
    // Chains the exchange: the caller's offer is applied on the callee, which then answers. The
    // answer is then applied on the caller.
    caller.call->onEnded = [this, &callee](const RTCSessionDescription& offer) {
        applyRemote(callee, offer, [&callee]() { callee.peer->answer(QString(), [](auto, auto) {}); });
    };
    callee.call->onEnded
        = [this, &caller](const RTCSessionDescription& answer) { applyRemote(caller, answer, nullptr); };

    // G722 is listed before PCMU, so the m-line must carry payload types 9 and 0 in that order.
    caller.peer->offer(
        QList<halyard::TxCodecCapability> {{"audio/G722", 8000}, {"audio/PCMU", 8000}}, [](auto, auto) {});
    ASSERT_TRUE(
        QTest::qWaitFor([&caller, &callee]() { return caller.connected && callee.connected; }, 10000));

    ASSERT_EQ(caller.call->descriptions.size(), 1);
    ASSERT_EQ(callee.call->descriptions.size(), 1);
    EXPECT_TRUE(caller.call->descriptions.first()->sdp.contains("m=audio 9 UDP/TLS/RTP/SAVPF 9 0\r\n"));
    // Every candidate in the offer is a host candidate, because no ICE server is configured.
    EXPECT_EQ(candidateTypes(caller.call->descriptions.first()->sdp).filter("host").size(),
        candidateTypes(caller.call->descriptions.first()->sdp).size());
    EXPECT_FALSE(candidateTypes(callee.call->descriptions.first()->sdp).isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&callee]() { return packetsReceived(callee) > 0; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&callee]() { return bool(callee.peer->remoteStream()); }, 5000));
    EXPECT_TRUE(
        loggedMessages(*capture.sink)
            .contains("Peer:: ICE gathering complete without a candidate from a configured ICE server - "
                      "ending negotiation with the candidates gathered"));
    // Disposing both peers before the test locals go out of scope keeps their callbacks from
    // firing into released EnginePeers.
    caller.peer->dispose();
    callee.peer->dispose();
}

// Candidates travel as CANDIDATE frames through a stand-in gateway and are added on the far side.
TEST_F(PeerEngineFixture, TwoTricklePeersNegotiateAndConnectThroughCandidateFrames)
{
    // Each gateway records the frames one peer sends, for the test to forward to the other peer.
    SignallingLoopback callerGateway;
    SignallingLoopback calleeGateway;
    EnginePeer caller = make({}, false, true, false);
    EnginePeer callee = make({}, false, true, true);
    watch(caller, clock);
    watch(callee, clock);
    caller.peer->setSocket(callerGateway.connectSocket());
    callee.peer->setSocket(calleeGateway.connectSocket());
    ASSERT_TRUE(caller.peer->socket() && callee.peer->socket());

    bool calleeHasOffer = false;
    bool callerHasAnswer = false;
    QString offerSdp;
    QString answerSdp;
    // Keeps the offer text for the SDP checks. calleeHasOffer opens the gate for forwarding the
    // caller's candidates.
    caller.call->onEnded = [this, &offerSdp, &callee, &calleeHasOffer](const RTCSessionDescription& offer) {
        offerSdp = offer.sdp;
        applyRemote(callee, offer, [&calleeHasOffer, &callee]() {
            calleeHasOffer = true;
            callee.peer->answer(QString(), [](auto, auto) {});
        });
    };
    callee.call->onEnded
        = [this, &caller, &callee, &callerHasAnswer, &answerSdp](const RTCSessionDescription& answer) {
              answerSdp = answer.sdp;
              // The ANSWER is out: the callee's held candidates may follow.
              applyRemote(caller, answer, [&callerHasAnswer]() { callerHasAnswer = true; });
              callee.peer->flushQueuedCandidates();
          };

    // Each side takes the other's frames once it has the other's description.
    qsizetype forwardedToCallee = 0;
    qsizetype forwardedToCaller = 0;
    // forwarded persists between polls, so each frame is handled only once. Frames wait while
    // ready is false, and non-candidate frames are counted past without being applied.
    const auto forward = [](SignallingLoopback& gateway, qsizetype& forwarded, EnginePeer& to, bool ready) {
        const QList<QJsonObject> messages = gateway.messages();
        for (; ready && forwarded < messages.size(); ++forwarded) {
            const QJsonObject params = messages.at(forwarded).value("params").toObject();
            if (messages.at(forwarded).value("method").toString() == "zuzida_rtc.candidate")
                to.peer->addRemoteCandidate(params.value("candidate").toString(),
                    params.value("sdpMid").toString(), params.value("sdpMLineIndex").toInt());
        }
    };
    caller.peer->offer(std::nullopt, [](auto, auto) {});
    // Every poll forwards any new frames in both directions, then checks whether both sides have
    // connected.
    ASSERT_TRUE(QTest::qWaitFor(
        [&forward, &callerGateway, &calleeGateway, &forwardedToCallee, &forwardedToCaller, &caller, &callee,
            &calleeHasOffer, &callerHasAnswer]() {
            forward(callerGateway, forwardedToCallee, callee, calleeHasOffer);
            forward(calleeGateway, forwardedToCaller, caller, callerHasAnswer);
            return caller.connected && callee.connected;
        },
        10000));

    // A trickle offer carries no candidates inline; they travel only as frames.
    EXPECT_FALSE(offerSdp.contains("a=candidate:"));
    // Both announce trickle ICE among the session's attributes, which follow its timing line.
    for (const QString& sdp : {offerSdp, answerSdp}) {
        const QStringList lines = sdp.split("\r\n");
        // The trickle option must sit after the t= line and before the first m= line.
        const qsizetype option = lines.indexOf("a=ice-options:trickle");
        EXPECT_GT(option, lines.indexOf(QRegularExpression("^t=.*"))) << sdp.toStdString();
        EXPECT_LT(option, lines.indexOf(QRegularExpression("^m=.*"))) << sdp.toStdString();
    }
    EXPECT_GT(forwardedToCallee, 0);
    EXPECT_GT(forwardedToCaller, 0);
    EXPECT_TRUE(QTest::qWaitFor([&callee]() { return packetsReceived(callee) > 0; }, 5000));
    // Each gateway's last frame must be endOfCandidates, and it must appear exactly once in that
    // gateway's frames.
    for (SignallingLoopback* gateway : {&callerGateway, &calleeGateway}) {
        EXPECT_TRUE(QTest::qWaitFor(
            [gateway]() {
                const QList<QJsonObject> messages = gateway->messages();
                return !messages.isEmpty()
                    && messages.last().value("method").toString() == "zuzida_rtc.endOfCandidates";
            },
            5000));
        const QList<QJsonObject> messages = gateway->messages();
        qsizetype ends = 0;
        for (const QJsonObject& message : messages)
            ends += message.value("method").toString() == "zuzida_rtc.endOfCandidates";
        EXPECT_EQ(ends, 1);
    }
    // Released here, while the gateways and closures they use are still alive.
    caller.peer->dispose();
    callee.peer->dispose();
}

} // namespace
