// The peer on the scriptable engine, in virtual time: negotiation timers, local candidates in both
// ICE modes, remote candidates, codec preferences and disposal.
#include "FakeRTCEngine.h"
#include "LoggedMessages.h"
#include "ManualTimerFactory.h"
#include "SignallingLoopback.h"

#include <Halyard/call/Peer.h>
#include <Halyard/rtc/RTCMediaStream.h>
#include <Halyard/signalling/Socket.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using halyard::Peer;
using halyard::RTCIceCandidate;
using halyard::RTCIceGatheringState;
using halyard::RTCIceServer;
using halyard::RTCSessionDescription;
using halyard::test::FakePeerConnection;
using halyard::test::FakePeerConnectionFactory;

namespace {

// Candidates' server URLs are compared against these configured URLs; kCallId comes back as
// dialogParams.callID in every trickle frame.
const QString kStunUrl = QStringLiteral("stun:stun.example.net:3478");
const QString kTurnUrl = QStringLiteral("turn:turn.example.net:3478?transport=udp");
const QString kCallId = QStringLiteral("6f1c7a52-1d0e-4b7a-9d55-0c8f5e2b9a10");

// Compact JSON text: objects compare by it with readable failures.
std::string json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Builds a server with only URLs, so every other field keeps its default and two servers built
// from the same URLs compare equal.
RTCIceServer server(const QStringList& urls)
{
    RTCIceServer ice;
    ice.urlStrings = urls;
    return ice;
}

// Host candidate number n, on port 50000 + n*1000 (n = 1 gives 51000). It has no server URL, which
// is recorded as an empty string among the gathered servers. Trickle mode strips the trailing
// generation, ufrag and network-id words before sending.
RTCIceCandidate hostCandidate(int n = 1)
{
    return RTCIceCandidate {
        QStringLiteral("candidate:%1 1 udp 2122260223 192.168.1.20 %2 typ host generation 0 "
                       "ufrag AbCd network-id 1")
            .arg(n)
            .arg(50000 + n * 1000),
        0, QStringLiteral("0"), std::nullopt};
}

// Server-reflexive candidate from the STUN server. n = 2 gives port 62000 and rport 52000, the
// port of hostCandidate(2).
RTCIceCandidate srflxCandidate(int n = 1)
{
    return RTCIceCandidate {QStringLiteral("candidate:%1 1 udp 1686052607 203.0.113.7 %2 typ srflx raddr "
                                           "192.168.1.20 rport %3 generation 0")
                                .arg(n)
                                .arg(60000 + n * 1000)
                                .arg(50000 + n * 1000),
        0, QStringLiteral("0"), kStunUrl};
}

// A relayed candidate whose server URL differs from the configured TURN URL only after its "?".
RTCIceCandidate relayCandidate(int n = 1)
{
    // n = 2 gives port 42000 and rport 62000, the port of srflxCandidate(2).
    return RTCIceCandidate {
        QStringLiteral("candidate:%1 1 udp 41885439 198.51.100.9 %2 typ relay raddr 203.0.113.7 rport %3")
            .arg(n)
            .arg(40000 + n * 1000)
            .arg(60000 + n * 1000),
        0, QStringLiteral("0"), QStringLiteral("turn:turn.example.net:3478?transport=tcp")};
}

// Records what the peer hands its call, with the virtual time of each hand-over.
class RecordingCall final : public halyard::PeerDelegate {
public:
    // Keeps a reference to the clock, so the fixture must create the timers before the call and
    // keep them alive at least as long.
    explicit RecordingCall(const ManualTimerFactory& clock)
        : m_clock(clock)
    {
    }
    // Every end of negotiation is recorded, nullopt included, so a test can tell a missing
    // description from none delivered. onEnded runs after recording, so it sees the new entry.
    void onNegotiationEnded(const std::optional<RTCSessionDescription>& sdp) override
    {
        descriptions.append(sdp);
        times.append(m_clock.now());
        if (onEnded)
            onEnded();
    }

    QList<std::optional<RTCSessionDescription>> descriptions;
    QList<double> times;
    std::function<void()> onEnded;

private:
    const ManualTimerFactory& m_clock;
};

// All peers a test makes share one fake engine, one manual clock and one recording call. A test
// with several peers must clear earlier records itself or count with them.
struct PeerFixture : ::testing::Test {
    // The arguments follow Peer::create's order: servers, a false flag, forceRelay, trickle,
    // answering. connection is replaced by the engine's newest connection, so after a second
    // makePeer every connection call goes to the newer peer.
    std::shared_ptr<Peer> makePeer(bool trickle, bool answering,
        QList<RTCIceServer> servers = {server({kStunUrl})}, bool forceRelay = false)
    {
        halyard::MediaEnvironment environment;
        environment.engine = engine;
        environment.timers = timers;
        std::shared_ptr<Peer> peer
            = Peer::create(servers, false, forceRelay, trickle, answering, {}, environment);
        // Session and call ids are set so trickle frames can go out; one test clears the session
        // id to see a frame dropped.
        peer->setDelegate(call);
        peer->setSessionId(QStringLiteral("session-1"));
        peer->setCallId(kCallId);
        connection = engine->lastConnection();
        return peer;
    }

    // Offers and sets the local description at once, as the fake engine does by default.
    void offer(Peer& peer)
    {
        peer.offer(std::nullopt,
            [this](std::optional<RTCSessionDescription> description, std::optional<halyard::RTCError>) {
                completions.append(description);
            });
        connection->emitIceGatheringState(RTCIceGatheringState::Gathering);
    }

    // Splits on CRLF and keeps only lines starting with a=candidate:, in order, so tests check
    // both which candidates a description holds and their order.
    QStringList candidateLines(const QString& sdp) const
    {
        return sdp.split("\r\n").filter(QRegularExpression("^a=candidate:"));
    }

    LogCapture capture;
    std::shared_ptr<FakePeerConnectionFactory> engine = std::make_shared<FakePeerConnectionFactory>();
    std::shared_ptr<ManualTimerFactory> timers = std::make_shared<ManualTimerFactory>();
    // Declared after timers, so *timers is already built when the call takes its reference.
    std::shared_ptr<RecordingCall> call = std::make_shared<RecordingCall>(*timers);
    std::shared_ptr<FakePeerConnection> connection;
    QList<std::optional<RTCSessionDescription>> completions;
};

// Traditional ICE.

TEST_F(PeerFixture, TraditionalNegotiationEndsAQuietPeriodAfterTheLastServerCandidate)
{
    std::shared_ptr<Peer> peer = makePeer(false, false, {server({kStunUrl}), server({kTurnUrl})});
    offer(*peer);
    ASSERT_EQ(completions.size(), 1);
    EXPECT_TRUE(call->descriptions.isEmpty()) << "the offer waits for its candidates";

    connection->emitCandidate(hostCandidate());
    EXPECT_EQ(timers->pendingCount(), 0) << "a host candidate came from no server";
    // Each candidate from a configured server restarts a 0.3 s quiet period. Trace: srflx at 0,
    // relay at 0.2, srflx at 0.4, so the description goes out at 0.4 + 0.3 = 0.7, and nothing has
    // gone at 0.699.
    connection->emitCandidate(srflxCandidate(1));
    timers->advance(0.2);
    connection->emitCandidate(relayCandidate(2));
    timers->advance(0.2);
    connection->emitCandidate(srflxCandidate(3));
    timers->advance(0.299);
    EXPECT_TRUE(call->descriptions.isEmpty());
    timers->advance(0.001);

    // The description also carries the host candidate, in arrival order, although that candidate
    // never started the timer.
    ASSERT_EQ(call->descriptions.size(), 1);
    EXPECT_DOUBLE_EQ(call->times.first(), 0.7);
    ASSERT_TRUE(call->descriptions.first());
    EXPECT_EQ(call->descriptions.first()->type, halyard::RTCSdpType::Offer);
    EXPECT_EQ(candidateLines(call->descriptions.first()->sdp),
        QStringList({"a=" + hostCandidate().sdp, "a=" + srflxCandidate(1).sdp, "a=" + relayCandidate(2).sdp,
            "a=" + srflxCandidate(3).sdp}));
    EXPECT_TRUE(peer->negotiationEnded());
    // Lists each candidate's server URL in order: an empty string for the host candidate, and the
    // relay's own tcp URL rather than the configured udp one.
    EXPECT_EQ(peer->gatheredICECandidates(),
        QStringList({"", kStunUrl, "turn:turn.example.net:3478?transport=tcp", kStunUrl}));

    // Later candidates are left out, and a later timer only warns.
    connection->emitCandidate(srflxCandidate(4));
    // The fourth candidate started no timer, since negotiation had already ended.
    EXPECT_EQ(timers->pendingCount(), 0);
    // startNegotiation after the end only logs that negotiation has ended. A further virtual
    // second brings no second description, and the end message appears exactly once.
    peer->startNegotiation();
    timers->advance(1.0);
    EXPECT_EQ(call->descriptions.size(), 1);
    const QStringList log = loggedMessages(*capture.sink);
    EXPECT_TRUE(log.contains(
        "[TRICKLE-ICE] Peer:: Skipping candidate - negotiation already ended (traditional mode)"));
    EXPECT_TRUE(log.contains("ICE negotiation has ended:: For Peer"));
    EXPECT_EQ(log.filter("Peer:: ICE negotiation ended.").size(), 1);
}

// A candidate starts the quiet-period timer only when its server URL equals a configured one once
// everything from "?" on is ignored. A candidate with no server URL does not match even a
// configured empty URL.
TEST_F(PeerFixture, TraditionalCandidatesMatchConfiguredServersUpToTheQuery)
{
    struct Case {
        const char* name;
        QList<RTCIceServer> servers;
        RTCIceCandidate candidate;
        bool startsTimer;
    };
    const Case cases[] = {
        {"relay over another transport of the TURN URL", {server({kTurnUrl})}, relayCandidate(), true},
        {"server reflexive from the STUN server", {server({kTurnUrl}), server({kStunUrl})}, srflxCandidate(),
            true},
        {"host candidate", {server({kStunUrl})}, hostCandidate(), false},
        {"server reflexive from an unconfigured server", {server({"stun:other.example.net:3478"})},
            srflxCandidate(), false},
        {"no server URL against an empty configured URL", {server({""})}, hostCandidate(), false},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Peer> peer = makePeer(false, false, c.servers);
        offer(*peer);
        connection->emitCandidate(c.candidate);
        EXPECT_EQ(timers->pendingCount() == 1, c.startsTimer) << c.name;
        // Disposal cancels this peer's timer, so pendingCount starts at zero for the next case.
        peer->dispose();
    }
}

// When no candidate comes from a configured server, no timer runs and five quiet seconds end
// nothing. Only gathering complete ends negotiation, with the host candidates gathered so far and
// a warning.
TEST_F(PeerFixture, TraditionalNegotiationEndsAtGatheringCompleteWhenNoServerCandidateCame)
{
    struct Case {
        const char* name;
        QList<RTCIceServer> servers;
    };
    const Case cases[] = {
        {"configured server unreachable", {server({kStunUrl}), server({kTurnUrl})}},
        {"no server configured", {}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // The recording call is shared across cases, so its descriptions are cleared before each
        // case.
        call->descriptions.clear();
        std::shared_ptr<Peer> peer = makePeer(false, false, c.servers);
        offer(*peer);
        connection->emitCandidate(hostCandidate(1));
        connection->emitCandidate(hostCandidate(2));
        timers->advance(5.0);
        EXPECT_TRUE(call->descriptions.isEmpty()) << c.name;

        connection->emitIceGatheringState(RTCIceGatheringState::Complete);
        ASSERT_EQ(call->descriptions.size(), 1) << c.name;
        EXPECT_EQ(candidateLines(call->descriptions.first()->sdp).size(), 2) << c.name;
        EXPECT_TRUE(
            loggedMessages(*log.sink, halyard::LogLevel::warning)
                .contains("Peer:: ICE gathering complete without a candidate from a configured ICE server - "
                          "ending negotiation with the candidates gathered"))
            << c.name;
        // A later virtual second delivers no second description.
        timers->advance(1.0);
        EXPECT_EQ(call->descriptions.size(), 1) << c.name;
        peer->dispose();
    }
}

// Gathering complete does not cut short a running quiet period. The srflx candidate at 0 starts
// it, complete at 0.1 changes nothing, and the description goes at 0.3.
TEST_F(PeerFixture, GatheringCompleteLeavesTheServerCandidateRuleAlone)
{
    std::shared_ptr<Peer> peer = makePeer(false, false);
    offer(*peer);
    connection->emitCandidate(srflxCandidate());
    timers->advance(0.1);
    connection->emitIceGatheringState(RTCIceGatheringState::Complete);
    EXPECT_TRUE(call->descriptions.isEmpty());
    timers->advance(0.2);
    ASSERT_EQ(call->descriptions.size(), 1);
    EXPECT_DOUBLE_EQ(call->times.first(), 0.3);
}

// Once the connection reports Connected, a traditional candidate is neither recorded nor allowed
// to start the timer.
TEST_F(PeerFixture, TraditionalCandidatesAfterTheConnectionIsEstablishedAreSkipped)
{
    std::shared_ptr<Peer> peer = makePeer(false, false);
    offer(*peer);
    connection->emitConnectionState(halyard::RTCPeerConnectionState::Connected);
    connection->emitCandidate(srflxCandidate());
    EXPECT_EQ(timers->pendingCount(), 0);
    EXPECT_TRUE(peer->gatheredICECandidates().isEmpty());
    EXPECT_TRUE(loggedMessages(*capture.sink)
                    .contains("[TRICKLE-ICE] Peer:: Skipping candidate - connection already established"));
}

// With setIceRestarting(true), the end of negotiation goes to the restart completion instead of
// the call, and goes there once.
TEST_F(PeerFixture, AnIceRestartTakesTheNegotiationEndInPlaceOfTheCall)
{
    std::shared_ptr<Peer> peer = makePeer(false, false);
    offer(*peer);
    QList<std::optional<RTCSessionDescription>> restartOffers;
    peer->setIceRestarting(true);
    peer->setIceRestartCompletion([&restartOffers](std::optional<RTCSessionDescription> description,
                                      std::optional<halyard::RTCError> error) {
        EXPECT_FALSE(error);
        restartOffers.append(description);
    });

    connection->emitCandidate(srflxCandidate(1));
    connection->emitCandidate(srflxCandidate(2));
    connection->emitCandidate(srflxCandidate(3));
    // Three candidate lines reach the restart offer below, yet only two candidates are counted as
    // gathered.
    EXPECT_EQ(peer->gatheredICECandidates().size(), 2)
        << "the third line in the description stops the timer restarts";
    // All three candidates came at virtual time 0, so the quiet period ends at 0.3.
    timers->advance(0.3);
    ASSERT_EQ(restartOffers.size(), 1);
    EXPECT_EQ(candidateLines(restartOffers.first()->sdp).size(), 3);
    EXPECT_TRUE(call->descriptions.isEmpty());

    connection->emitIceGatheringState(RTCIceGatheringState::Complete);
    EXPECT_EQ(restartOffers.size(), 1) << "the restart's result is handed over once";
}

// Trickle ICE.

struct TrickleFixture : PeerFixture {
    // The socket comes from the loopback gateway. ASSERT in SetUp stops the test before any
    // trickle frame is tried without a socket.
    void SetUp() override
    {
        socket = gateway.connectSocket();
        ASSERT_TRUE(socket);
    }

    // The frame a candidate must become: its cleaned line, media id and index, and the call id.
    QJsonObject candidateParams(const RTCIceCandidate& candidate, const QString& cleaned) const
    {
        // A missing sdpMid is expected as an empty string, and sdpMLineIndex is taken as given.
        return QJsonObject {
            {"candidate", cleaned},
            {"sdpMid", candidate.sdpMid.value_or(QString())},
            {"sdpMLineIndex", candidate.sdpMLineIndex},
            {"dialogParams", QJsonObject {{"callID", kCallId}}},
        };
    }

    // Method names of the frames the gateway received, in arrival order.
    QStringList methods() const
    {
        QStringList names;
        for (const QJsonObject& message : gateway.messages())
            names.append(message.value("method").toString());
        return names;
    }

    SignallingLoopback gateway;
    std::shared_ptr<halyard::Socket> socket;
};

TEST_F(TrickleFixture, OfferGoesAtOnceWithoutCandidatesAndWithTheTrickleOption)
{
    // The fake offer holds one candidate line, so the peer's removal of candidate lines shows in
    // the delivered SDP.
    engine->onConnectionCreated = [](FakePeerConnection& created) {
        created.offerResult = RTCSessionDescription {halyard::RTCSdpType::Offer,
            "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 9 0\r\n"
            "a=candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host\r\na=mid:0\r\n"};
    };
    std::shared_ptr<Peer> peer = makePeer(true, false);
    int completionsSeenByCall = -1;
    // Records how many completions exist when the call hears of the offer, to check the order of
    // the two.
    call->onEnded = [this, &completionsSeenByCall]() { completionsSeenByCall = int(completions.size()); };
    offer(*peer);

    ASSERT_EQ(call->descriptions.size(), 1);
    EXPECT_EQ(completionsSeenByCall, 0) << "the call hears of the offer before its completion";
    EXPECT_EQ(completions.size(), 1);
    // The candidate line is removed, and a=ice-options:trickle is inserted after the session
    // lines, before the m= line; everything else is unchanged.
    EXPECT_EQ(call->descriptions.first()->sdp,
        "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=ice-options:trickle\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 9 0\r\na=mid:0\r\n");
    EXPECT_TRUE(
        loggedMessages(*capture.sink).contains("[TRICKLE-ICE] Peer:: Removed 1 candidate lines from SDP"));
}

TEST_F(TrickleFixture, EachCandidateBecomesItsCandidateFrameAndTheEndGoesOnce)
{
    std::shared_ptr<Peer> peer = makePeer(true, false);
    peer->setSocket(socket);
    offer(*peer);

    // A candidate with no sdpMid and index 1 shows that a missing mid is still sent, as an empty
    // string, and is logged as nil.
    RTCIceCandidate noMid = srflxCandidate(2);
    noMid.sdpMid.reset();
    noMid.sdpMLineIndex = 1;
    connection->emitCandidate(hostCandidate(1));
    connection->emitCandidate(noMid);
    connection->emitIceGatheringState(RTCIceGatheringState::Complete);
    // Frames travel over the socket, so the test waits on the gateway rather than reading at once.
    ASSERT_TRUE(gateway.waitForFrames(3));

    const QList<QJsonObject> messages = gateway.messages();
    EXPECT_EQ(methods(),
        QStringList({"zuzida_rtc.candidate", "zuzida_rtc.candidate", "zuzida_rtc.endOfCandidates"}));
    // Each frame is a JSON-RPC 2.0 request with a UUID id and exactly four keys, in QJsonObject's
    // sorted key order.
    for (const QJsonObject& message : messages) {
        EXPECT_EQ(message.value("jsonrpc").toString(), "2.0");
        EXPECT_FALSE(QUuid::fromString(message.value("id").toString()).isNull());
        EXPECT_EQ(message.keys(), QStringList({"id", "jsonrpc", "method", "params"}));
    }
    // Cleaning drops the trailing words after the address fields. The host line loses generation,
    // ufrag and network-id; the srflx line keeps raddr and rport but loses generation.
    EXPECT_EQ(json(messages.at(0).value("params").toObject()),
        json(candidateParams(hostCandidate(1), "candidate:1 1 udp 2122260223 192.168.1.20 51000 typ host")));
    EXPECT_EQ(json(messages.at(1).value("params").toObject()),
        json(candidateParams(noMid,
            "candidate:2 1 udp 1686052607 203.0.113.7 62000 typ srflx raddr 192.168.1.20 rport 52000")));
    // The end frame carries only dialogParams.
    EXPECT_EQ(json(messages.at(2).value("params").toObject()),
        json(QJsonObject {{"dialogParams", QJsonObject {{"callID", kCallId}}}}));
    EXPECT_TRUE(peer->endOfCandidatesSent());
    EXPECT_TRUE(
        loggedMessages(*capture.sink)
            .contains("[TRICKLE-ICE] Peer:: ICE candidate generated - sdpMid: nil, sdpMLineIndex: 1"));

    // The quiet-period timer of the last candidate finds the end already sent.
    timers->advance(3.0);
    EXPECT_TRUE(
        loggedMessages(*capture.sink)
            .contains("[TRICKLE-ICE] Peer:: Skipping end of candidates - already sent for this session"));
    // The real 50 ms wait gives any extra frame time to reach the gateway before the count of
    // three is checked.
    QTest::qWait(50);
    EXPECT_EQ(gateway.frames.size(), 3);
    EXPECT_TRUE(call->descriptions.size() == 1);
}

TEST_F(TrickleFixture, TheEndFollowsThreeQuietSecondsWhenGatheringGoesOn)
{
    std::shared_ptr<Peer> peer = makePeer(true, false);
    peer->setSocket(socket);
    offer(*peer);
    connection->emitCandidate(hostCandidate(1));
    timers->advance(2.0);
    connection->emitCandidate(hostCandidate(2));
    timers->advance(2.999);
    EXPECT_FALSE(peer->endOfCandidatesSent());
    timers->advance(0.001);
    EXPECT_TRUE(peer->endOfCandidatesSent());
    ASSERT_TRUE(gateway.waitForFrames(3));
    EXPECT_EQ(methods(),
        QStringList({"zuzida_rtc.candidate", "zuzida_rtc.candidate", "zuzida_rtc.endOfCandidates"}));
    EXPECT_TRUE(loggedMessages(*capture.sink)
                    .contains("[TRICKLE-ICE] Peer:: No more candidates for 3.0s - sending endOfCandidates"));
}

// An answering peer queues its candidates until flushQueuedCandidates. The flush marks the answer
// sent, sends the queue in order and starts the end-of-candidates timer; later candidates go out
// at once.
TEST_F(TrickleFixture, AnsweringSideHoldsCandidatesUntilTheAnswerIsOut)
{
    std::shared_ptr<Peer> peer = makePeer(true, true);
    peer->setSocket(socket);
    peer->answer(QString(), [](auto, auto) {});
    connection->emitCandidate(hostCandidate(1));
    connection->emitCandidate(hostCandidate(2));
    connection->emitCandidate(hostCandidate(3));
    EXPECT_EQ(peer->queuedCandidateCount(), 3);
    // 50 ms of real time shows that no frame went out while the candidates were queued.
    QTest::qWait(50);
    EXPECT_TRUE(gateway.frames.isEmpty());

    peer->flushQueuedCandidates();
    EXPECT_TRUE(peer->answerSent());
    EXPECT_EQ(timers->pendingCount(), 1) << "the end-of-candidates timer runs";
    connection->emitCandidate(hostCandidate(4));
    ASSERT_TRUE(gateway.waitForFrames(4));
    QStringList lines;
    for (const QJsonObject& message : gateway.messages())
        lines.append(message.value("params").toObject().value("candidate").toString().section(' ', 0, 0));
    EXPECT_EQ(lines, QStringList({"candidate:1", "candidate:2", "candidate:3", "candidate:4"}));
    // Three virtual seconds on, the end frame follows as the fifth frame.
    timers->advance(3.0);
    ASSERT_TRUE(gateway.waitForFrames(5));
    EXPECT_EQ(methods().last(), "zuzida_rtc.endOfCandidates");
}

// A gathering complete that comes before the answer is held too. The flush sends the queued
// candidates and then the end, and no later timer sends a second end.
TEST_F(TrickleFixture, GatheringDoneBeforeTheAnswerSendsTheEndRightAfterTheQueuedCandidates)
{
    std::shared_ptr<Peer> peer = makePeer(true, true);
    peer->setSocket(socket);
    peer->answer(QString(), [](auto, auto) {});
    connection->emitCandidate(hostCandidate(1));
    connection->emitCandidate(hostCandidate(2));
    connection->emitIceGatheringState(RTCIceGatheringState::Complete);
    QTest::qWait(50);
    EXPECT_TRUE(gateway.frames.isEmpty()) << "nothing goes ahead of the ANSWER";
    EXPECT_FALSE(peer->endOfCandidatesSent());

    peer->flushQueuedCandidates();
    ASSERT_TRUE(gateway.waitForFrames(3));
    EXPECT_EQ(methods(),
        QStringList({"zuzida_rtc.candidate", "zuzida_rtc.candidate", "zuzida_rtc.endOfCandidates"}));
    timers->advance(10.0);
    QTest::qWait(50);
    EXPECT_EQ(gateway.frames.size(), 3);
}

// Without a socket, or with the session id cleared, a trickle candidate is dropped with a warning
// rather than queued, so neither candidate ever reaches the gateway.
TEST_F(TrickleFixture, MissingWiringDropsCandidatesAndAnEndThatDidNotGoOutIsRetried)
{
    std::shared_ptr<Peer> peer = makePeer(true, false);
    offer(*peer);
    connection->emitCandidate(hostCandidate(1));
    peer->setSocket(socket);
    peer->setSessionId(std::nullopt);
    connection->emitCandidate(hostCandidate(2));
    const QStringList warnings = loggedMessages(*capture.sink, halyard::LogLevel::warning);
    EXPECT_TRUE(warnings.contains("[TRICKLE-ICE] Peer:: Cannot send trickle candidate - socket is nil"));
    EXPECT_TRUE(warnings.contains("[TRICKLE-ICE] Peer:: Cannot send trickle candidate - sessionId is nil"));

    peer->setSessionId(QStringLiteral("session-1"));
    // While the socket is disconnected the end frame cannot go out, so endOfCandidatesSent stays
    // false. After reconnecting, the quiet-period timer tries again 3 s later, and the end becomes
    // the only frame.
    socket->setConnected(false);
    connection->emitIceGatheringState(RTCIceGatheringState::Complete);
    EXPECT_FALSE(peer->endOfCandidatesSent()) << "the frame did not go out";
    socket->setConnected(true);
    timers->advance(3.0);
    EXPECT_TRUE(peer->endOfCandidatesSent());
    ASSERT_TRUE(gateway.waitForFrames(1));
    EXPECT_EQ(methods(), QStringList {"zuzida_rtc.endOfCandidates"});
}

// In trickle mode a remote candidate goes straight to the connection with the given mid and index.
// A traditional peer ignores remote candidates and logs a warning.
TEST_F(TrickleFixture, RemoteCandidatesAreAddedAsReceivedOnlyWithTrickle)
{
    std::shared_ptr<Peer> trickle = makePeer(true, false);
    trickle->addRemoteCandidate("candidate:9 1 udp 1 10.0.0.9 9000 typ host generation 0", std::nullopt, 0);
    ASSERT_EQ(connection->candidatesAdded.size(), 1);
    EXPECT_EQ(connection->candidatesAdded.first(),
        (RTCIceCandidate {
            "candidate:9 1 udp 1 10.0.0.9 9000 typ host generation 0", 0, std::nullopt, std::nullopt}));
    EXPECT_TRUE(loggedMessages(*capture.sink, halyard::LogLevel::success)
                    .contains("[TRICKLE-ICE] Peer:: ✅ Successfully added remote candidate"));

    // From here the connection rejects candidates with this error, and the log shows its localized
    // description.
    connection->addCandidateError = halyard::RTCError {"RTCPeerConnection", 1, "bad candidate"};
    trickle->addRemoteCandidate("candidate:bad", QStringLiteral("0"), 0);
    EXPECT_TRUE(loggedMessages(*capture.sink, halyard::LogLevel::error)
                    .contains("[TRICKLE-ICE] Peer:: ❌ Failed to add remote candidate: bad candidate"));

    // makePeer points connection at the new peer's connection, so the emptiness checked below is
    // that of the traditional peer's own connection.
    std::shared_ptr<Peer> traditional = makePeer(false, false);
    traditional->addRemoteCandidate("candidate:9 1 udp 1 10.0.0.9 9000 typ host", QStringLiteral("0"), 0);
    EXPECT_TRUE(connection->candidatesAdded.isEmpty());
    EXPECT_TRUE(loggedMessages(*capture.sink, halyard::LogLevel::warning)
                    .contains("[TRICKLE-ICE] Peer:: Ignoring remote candidate - trickle ICE is disabled"));
}

// Disposal.

TEST_F(TrickleFixture, DisposeCancelsThePendingTimerAndDropsQueuedCandidates)
{
    std::shared_ptr<Peer> traditional = makePeer(false, false);
    offer(*traditional);
    connection->emitCandidate(srflxCandidate());
    ASSERT_EQ(timers->pendingCount(), 1);
    // Disposing cancels the pending quiet-period timer and closes the connection. Ten seconds
    // later nothing has been delivered, and startNegotiation on the disposed peer only logs.
    traditional->dispose();
    EXPECT_EQ(timers->pendingCount(), 0);
    timers->advance(10.0);
    EXPECT_TRUE(call->descriptions.isEmpty());
    EXPECT_TRUE(connection->isClosed());
    traditional->startNegotiation();
    EXPECT_EQ(timers->pendingCount(), 0);
    EXPECT_TRUE(loggedMessages(*capture.sink)
                    .contains("[TRICKLE-ICE] Peer:: Skipping negotiation timer - peer is disposed"));

    std::shared_ptr<Peer> answering = makePeer(true, true);
    answering->setSocket(socket);
    int iceEvents = 0;
    answering->events.onIceConnectionStateChange = [&iceEvents](auto) { ++iceEvents; };
    answering->answer(QString(), [](auto, auto) {});
    connection->emitCandidate(hostCandidate(1));
    // Disposal drops the queued candidate and the event closures. Afterwards, flushing, sending
    // the end and a direct ICE state callback reach neither the gateway nor the closure.
    answering->dispose();
    EXPECT_EQ(answering->queuedCandidateCount(), 0);
    answering->flushQueuedCandidates();
    answering->sendEndOfCandidates();
    answering->didChangeIceConnectionState(*connection, halyard::RTCIceConnectionState::Checking);
    EXPECT_EQ(iceEvents, 0) << "the closures are gone";
    QTest::qWait(50);
    EXPECT_TRUE(gateway.frames.isEmpty());
    EXPECT_TRUE(loggedMessages(*capture.sink)
                    .contains("[TRICKLE-ICE] Peer:: Skipping end of candidates - peer is disposed"));
}

// The closure disposes the peer while the peer is delivering the event. The state is seen once and
// the peer ends disposed. The closure captures the test's shared_ptr by reference, and that
// pointer holds the peer.
TEST_F(PeerFixture, DisposeFromInsideAnEventIsSafe)
{
    std::shared_ptr<Peer> peer = makePeer(false, false);
    QList<halyard::RTCPeerConnectionState> states;
    peer->events.onPeerConnectionStateChange = [&peer, &states](halyard::RTCPeerConnectionState state) {
        states.append(state);
        peer->dispose();
    };
    connection->emitConnectionState(halyard::RTCPeerConnectionState::Failed);
    EXPECT_EQ(states, QList<halyard::RTCPeerConnectionState> {halyard::RTCPeerConnectionState::Failed});
    EXPECT_TRUE(peer->isDisposed());
}

// The connection, codecs and audio.

TEST_F(PeerFixture, ConnectionIsConfiguredForTheCallAndCarriesTheLocalAudioTrack)
{
    // forceRelay set to true gives the Relay transport policy. The other settings are fixed:
    // Unified Plan, MaxCompat bundling, continual gathering, and DTLS-SRTP key agreement as the
    // only optional constraint.
    std::shared_ptr<Peer> peer = makePeer(false, false, {server({kTurnUrl})}, true);
    const halyard::RTCConfiguration configuration = connection->configuration();
    EXPECT_EQ(configuration.iceServers, QList<RTCIceServer> {server({kTurnUrl})});
    EXPECT_EQ(configuration.sdpSemantics, halyard::RTCSdpSemantics::UnifiedPlan);
    EXPECT_EQ(configuration.bundlePolicy, halyard::RTCBundlePolicy::MaxCompat);
    EXPECT_EQ(configuration.iceTransportPolicy, halyard::RTCIceTransportPolicy::Relay);
    EXPECT_EQ(
        configuration.continualGatheringPolicy, halyard::RTCContinualGatheringPolicy::GatherContinually);
    EXPECT_EQ(connection->constraints.optional.value("DtlsSrtpKeyAgreement"), "true");
    EXPECT_TRUE(connection->constraints.mandatory.isEmpty());
    EXPECT_EQ(connection->delegate().get(), peer.get());

    // One audio track, audio0, is added under the local stream's id, and that id is all lower
    // case.
    ASSERT_EQ(engine->tracks.size(), 1);
    EXPECT_EQ(engine->tracks.first()->trackId(), "audio0");
    ASSERT_TRUE(peer->localStream());
    EXPECT_EQ(connection->streamIdsOfTracks, QList<QStringList> {{peer->localStream()->streamId()}});
    EXPECT_EQ(peer->localStream()->streamId(), peer->localStream()->streamId().toLower());
    EXPECT_TRUE(peer->isAudioTrackEnabled());

    peer->muteUnmuteAudio(true);
    EXPECT_FALSE(peer->isAudioTrackEnabled());
    peer->muteUnmuteAudio(false);
    // The track starts enabled, so muting and unmuting leave the history true, false, true.
    EXPECT_EQ(engine->tracks.first()->enabledHistory, QList<bool>({true, false, true}));

    // Without forceRelay the policy is All, and the offer asks to receive audio but not video.
    std::shared_ptr<Peer> allTransports = makePeer(false, false);
    EXPECT_EQ(connection->configuration().iceTransportPolicy, halyard::RTCIceTransportPolicy::All);
    offer(*allTransports);
    ASSERT_EQ(connection->offerConstraints.size(), 1);
    EXPECT_EQ(connection->offerConstraints.first().mandatory,
        (QMap<QString, QString> {{"OfferToReceiveAudio", "true"}, {"OfferToReceiveVideo", "false"}}));
    EXPECT_TRUE(connection->offerConstraints.first().optional.isEmpty());
}

// Preferences pick engine codecs whose mime type matches without regard to case and whose clock
// rate matches. A request for two channels does not match a codec with no channel count. Matches
// are applied once, in the requested order. With no match, an empty list or none, nothing is
// applied, and the no-match warning appears in the log.
TEST_F(PeerFixture, PreferredCodecsRestrictAndOrderTheAudioTransceiver)
{
    using halyard::TxCodecCapability;
    const halyard::RTCRtpCodecCapability g722 {"audio/G722", 8000, 1, 9, std::nullopt};
    const halyard::RTCRtpCodecCapability pcmu {"audio/PCMU", 8000, std::nullopt, 0, std::nullopt};
    // The engine offers G.722, PCMU and Opus; no case requests Opus, so it appears in no applied
    // list.
    engine->audioCapabilities.codecs = {g722, pcmu, {"audio/OPUS", 48000, 2, 111, std::nullopt}};
    struct Case {
        const char* name;
        std::optional<QList<TxCodecCapability>> preferred;
        QList<QList<halyard::RTCRtpCodecCapability>> applied;
    };
    const Case cases[] = {
        {"G.722 then PCMU", QList<TxCodecCapability> {{"audio/G722", 8000}, {"audio/PCMU", 8000}},
            {{g722, pcmu}}},
        {"mime types compare without case",
            QList<TxCodecCapability> {{"AUDIO/pcmu", 8000}, {"audio/g722", 8000}}, {{pcmu, g722}}},
        {"two channels never match a codec without a channel count",
            QList<TxCodecCapability> {{"audio/PCMU", 8000, 2}, {"audio/G722", 8000, 1}}, {{g722}}},
        {"no match leaves the engine's order", QList<TxCodecCapability> {{"audio/G722", 16000}}, {}},
        {"empty list", QList<TxCodecCapability> {}, {}},
        {"none", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Peer> peer = makePeer(false, false);
        // Each case makes a fresh peer, so fakeTransceivers holds only that peer's single audio
        // transceiver.
        peer->offer(c.preferred, [](auto, auto) {});
        ASSERT_EQ(connection->fakeTransceivers.size(), 1);
        EXPECT_EQ(connection->fakeTransceivers.first()->preferenceHistory, c.applied) << c.name;
    }
    EXPECT_TRUE(
        loggedMessages(*capture.sink)
            .contains("Peer:: Applied codec preferences to audio transceiver: audio/G722, audio/PCMU"));
    EXPECT_TRUE(loggedMessages(*capture.sink, halyard::LogLevel::warning)
                    .contains("Peer:: applyAudioCodecPreferences() - No matching codecs found"));
}

// A failed offer reaches only the completion, carrying the error. An offer with neither a
// description nor an error never completes and logs a warning. Neither case tells the call.
TEST_F(PeerFixture, OfferFailuresReachTheCompletionButNeverTheCall)
{
    std::shared_ptr<Peer> peer = makePeer(true, false);
    connection->offerError = halyard::RTCError {"RTCPeerConnection", 3, "no codecs"};
    QList<std::optional<halyard::RTCError>> errors;
    peer->offer(
        std::nullopt, [&errors](auto, std::optional<halyard::RTCError> error) { errors.append(error); });
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first()->localizedDescription, "no codecs");
    EXPECT_TRUE(
        loggedMessages(*capture.sink, halyard::LogLevel::error)
            .contains("Peer:: error creating offer Error Domain=RTCPeerConnection Code=3 \"no codecs\""));

    connection->offerError.reset();
    connection->noDescription = true;
    peer->offer(
        std::nullopt, [&errors](auto, std::optional<halyard::RTCError> error) { errors.append(error); });
    EXPECT_EQ(errors.size(), 1) << "neither offer nor error: no completion";
    EXPECT_TRUE(loggedMessages(*capture.sink, halyard::LogLevel::warning).contains("Peer:: SDP is missing"));
    EXPECT_TRUE(call->descriptions.isEmpty());

    // A failed local description still completes, and the trickle call is told what the connection holds.
    connection->noDescription = false;
    // A failed local description on answer still completes without an error, and this trickle peer
    // tells the call nullopt. answer also stores its first argument as the call leg id.
    connection->setLocalError = halyard::RTCError {"RTCPeerConnection", 4, "refused"};
    peer->answer("LEG", [&errors](auto, std::optional<halyard::RTCError> error) { errors.append(error); });
    EXPECT_EQ(errors.size(), 2);
    EXPECT_FALSE(errors.last());
    ASSERT_EQ(call->descriptions.size(), 1);
    EXPECT_FALSE(call->descriptions.first());
    EXPECT_EQ(peer->callLegID(), "LEG");
}

// The closures run in a fixed order. For an ICE state change: statistics, supervision, then
// report. For a candidate: the report closure before the statistics one.
TEST_F(PeerFixture, ConnectionEventsReachTheInstalledClosuresInOrder)
{
    std::shared_ptr<Peer> peer = makePeer(false, false);
    QStringList seen;
    peer->events.onIceConnectionChange = [&seen](auto) { seen.append("statistics"); };
    peer->events.onIceConnectionStateChange = [&seen](auto) { seen.append("supervision"); };
    peer->events.onIceConnectionStateChangeForLog = [&seen](auto) { seen.append("report"); };
    peer->events.onIceCandidateForLog = [&seen](const RTCIceCandidate&) { seen.append("candidate report"); };
    peer->events.onIceCandidate = [&seen](const RTCIceCandidate&) { seen.append("candidate statistics"); };
    connection->emitIceConnectionState(halyard::RTCIceConnectionState::Completed);
    connection->emitCandidate(hostCandidate());
    EXPECT_EQ(seen,
        QStringList({"statistics", "supervision", "report", "candidate report", "candidate statistics"}));

    // The remote stream is set on add and cleared only when the same stream object is removed;
    // removing another stream leaves it in place.
    auto stream = std::make_shared<halyard::RTCMediaStream>("far-end");
    connection->emitAddStream(stream);
    EXPECT_EQ(peer->remoteStream(), stream);
    connection->emitRemoveStream(std::make_shared<halyard::RTCMediaStream>("other"));
    EXPECT_EQ(peer->remoteStream(), stream);
    connection->emitRemoveStream(stream);
    EXPECT_FALSE(peer->remoteStream());

    // A signalling state change and a candidate gathering error are only logged: the first with
    // its state name, the second with its code and URL.
    connection->emitSignalingState(halyard::RTCSignalingState::HaveLocalPrAnswer);
    connection->emitCandidateError({701, "unreachable", "stun:stun.example.net:3478", "0.0.0.0", 0});
    const QStringList log = loggedMessages(*capture.sink);
    EXPECT_TRUE(log.contains("Peer:: connection didChange ICE connection state: [COMPLETED]"));
    EXPECT_TRUE(log.contains("Peer:: connection didChange state: [have-local-pr-answer]"));
    EXPECT_TRUE(
        log.contains("Peer:: failed to gather ICE candidate (code: 701, url: stun:stun.example.net:3478)"));
}

} // namespace
