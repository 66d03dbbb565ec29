// How a debug report describes a peer connection, and the events of a real loopback call in it.
#include "EngineTestPeer.h"
#include "FakeReportedCall.h"
#include "LogCapture.h"

#include "VoiceGateway.h"
#include "VoiceTokenBook.h"

#include <Halyard/call/Peer.h>
#include <Halyard/diagnostics/PeerEventMaps.h>
#include <Halyard/diagnostics/WebRTCStatsReporter.h>
#include <Halyard/rtc/RTCConfiguration.h>
#include <Halyard/signalling/Socket.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

using halyard::RTCConfiguration;
using halyard::RTCIceServer;

namespace {

// Turns the map from configurationToDictionary into a QJsonObject, so the whole description
// compares against one JSON literal and any unexpected key shows up as a difference.
QJsonObject json(const QVariantMap& map)
{
    return QJsonObject::fromVariantMap(map);
}

TEST(PeerEventMaps, ConfigurationsAndServersAreDescribedByNameWithoutTheirSecrets)
{
    RTCIceServer stun;
    stun.urlStrings = {"stun:127.0.0.1:3478"};
    RTCIceServer turn;
    // A URL may carry the credential too, Base64 with "/" as TURN REST makes it.
    turn.urlStrings
        = {"turn:127.0.0.1:3478?transport=udp", "turns:1700000000:user-9:Ab/secret-9==@127.0.0.1:5349"};
    turn.username = "user-9";
    turn.credential = "secret-9";
    turn.tlsCertPolicy = halyard::RTCTlsCertPolicy::InsecureNoCheck;
    turn.hostname = "turn.example";
    turn.tlsAlpnProtocols = {"h2"};
    // Has no URL, and its certificate policy is built from a number with no enumerator, which the
    // expectation reads as "unknown".
    RTCIceServer empty;
    empty.username = "";
    empty.tlsCertPolicy = static_cast<halyard::RTCTlsCertPolicy>(4);

    RTCConfiguration configuration;
    configuration.iceServers = {stun, turn, empty};
    configuration.bundlePolicy = halyard::RTCBundlePolicy::MaxBundle;
    configuration.iceTransportPolicy = halyard::RTCIceTransportPolicy::Relay;
    configuration.rtcpMuxPolicy = halyard::RTCRtcpMuxPolicy::Negotiate;
    configuration.continualGatheringPolicy = halyard::RTCContinualGatheringPolicy::GatherContinually;
    configuration.sdpSemantics = halyard::RTCSdpSemantics::PlanB;
    configuration.iceCandidatePoolSize = 2;

    const QJsonObject described = json(halyard::configurationToDictionary(configuration));
    const QJsonObject expected {
        {"bundlePolicy", "maxBundle"},
        {"iceTransportPolicy", "relay"},
        {"rtcpMuxPolicy", "negotiate"},
        {"continualGatheringPolicy", "gatherContinually"},
        {"sdpSemantics", "planB"},
        {"iceCandidatePoolSize", 2},
        {"rtcpAudioReportIntervalMs", 5000},
        {"rtcpVideoReportIntervalMs", 1000},
        {"iceServers",
            QJsonArray {
                QJsonObject {{"urlStrings", QJsonArray {"stun:127.0.0.1:3478"}}, {"hasUsername", false},
                    {"hasCredential", false}, {"tlsCertPolicy", "secure"}, {"hostname", QJsonValue::Null},
                    {"tlsAlpnProtocols", QJsonValue::Null}, {"tlsEllipticCurves", QJsonValue::Null}},
                QJsonObject {
                    {"urlStrings", QJsonArray {"turn:127.0.0.1:3478?transport=udp", "turns:127.0.0.1:5349"}},
                    {"hasUsername", true}, {"hasCredential", true}, {"tlsCertPolicy", "insecureNoCheck"},
                    {"hostname", "turn.example"}, {"tlsAlpnProtocols", QJsonArray {"h2"}},
                    {"tlsEllipticCurves", QJsonValue::Null}},
                // A user name that is there, though empty, counts as one.
                QJsonObject {{"urlStrings", QJsonArray {}}, {"hasUsername", true}, {"hasCredential", false},
                    {"tlsCertPolicy", "unknown"}, {"hostname", QJsonValue::Null},
                    {"tlsAlpnProtocols", QJsonValue::Null}, {"tlsEllipticCurves", QJsonValue::Null}},
            }},
    };
    // Whole-object equality, so an extra key such as a raw username or credential field fails here
    // even when the expected fields match.
    EXPECT_EQ(described, expected);
    const QString text = QString::fromUtf8(QJsonDocument(described).toJson());
    // Searches the serialised text as well, so the secret, the user name and the number from the
    // URL's credential part must be gone from every field, not only from the fields the
    // expectation names.
    EXPECT_FALSE(text.contains("secret-9") || text.contains("user-9") || text.contains("1700000000"));
}

// Each policy enum is given a number outside its named values, -1 included, and each must be
// described as the string "unknown".
TEST(PeerEventMaps, PolicyValuesWithoutANameAreUnknown)
{
    RTCConfiguration configuration;
    configuration.bundlePolicy = static_cast<halyard::RTCBundlePolicy>(3);
    configuration.iceTransportPolicy = static_cast<halyard::RTCIceTransportPolicy>(-1);
    configuration.rtcpMuxPolicy = static_cast<halyard::RTCRtcpMuxPolicy>(2);
    configuration.continualGatheringPolicy = static_cast<halyard::RTCContinualGatheringPolicy>(2);
    configuration.sdpSemantics = static_cast<halyard::RTCSdpSemantics>(5);
    const QVariantMap described = halyard::configurationToDictionary(configuration);
    // Streaming the key into the assertion names the failing field, since all five share one loop.
    for (const char* key :
        {"bundlePolicy", "iceTransportPolicy", "rtcpMuxPolicy", "continualGatheringPolicy", "sdpSemantics"})
        EXPECT_EQ(described.value(key), "unknown") << key;
}

// candidateUsernameFragment returns the whitespace-separated token after the exact word "ufrag",
// or nullopt. A tab between the word and its value still works. The word at the end of the line, a
// value starting with "+", and a longer word such as "ufragment" each yield nullopt.
TEST(PeerEventMaps, TheUsernameFragmentIsTheWordAfterUfrag)
{
    struct Case {
        QString candidate;
        std::optional<QString> fragment;
    };
    const Case cases[] = {
        {"candidate:2 1 udp 2122 192.0.2.1 5000 typ host generation 0 ufrag Ab12 network-id 1", "Ab12"},
        {"candidate:2 1 udp 2122 192.0.2.1 5000 typ srflx ufrag\t x_9", "x_9"},
        {"candidate:1 1 UDP 2015363327 127.0.0.1 46839 typ host", std::nullopt},
        {"candidate:2 1 udp 2122 192.0.2.1 5000 typ host ufrag", std::nullopt},
        {"candidate:2 1 udp 2122 192.0.2.1 5000 typ host ufrag +a", std::nullopt},
        {"candidate:2 1 udp 2122 192.0.2.1 5000 typ host ufragment q", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(halyard::candidateUsernameFragment(c.candidate), c.fragment) << c.candidate.toStdString();
}

// The owner of a real peer: hands each complete description to `then`.
class DescriptionRelay final : public halyard::PeerDelegate {
public:
    // Only a present description goes on; a nullopt end of negotiation, or a relay whose then is
    // not yet set, has no effect.
    void onNegotiationEnded(const std::optional<halyard::RTCSessionDescription>& sdp) override
    {
        if (sdp && then)
            then(*sdp);
    }
    std::function<void(const halyard::RTCSessionDescription&)> then;
};

// Collects the debug_report_data object of each gateway frame whose event field equals the given
// name, in arrival order. A frame without that object reads as an empty object and is skipped.
QList<QJsonObject> dataOf(const QList<QJsonObject>& frames, const QString& event)
{
    QList<QJsonObject> found;
    for (const QJsonObject& frame : frames) {
        const QJsonObject data = frame.value("debug_report_data").toObject();
        if (data.value("event") == event)
            found.append(data);
    }
    return found;
}

// Two engine peers on 127.0.0.1; the caller's events and statistics go to the simulated gateway.
TEST(PeerEventReporting, ALoopbackCallReportsItsCandidatesAndStatesAndGradesItsAudio)
{
    LogCapture quiet(halyard::LogLevel::none);
    VoiceTokenBook tokens;
    VoiceGateway gateway(tokens);
    // The socket reaches the gateway through url() below, so the test depends on no fixed port.
    ASSERT_TRUE(gateway.listen(0));
    const std::shared_ptr<halyard::Socket> socket = halyard::Socket::create();
    socket->connect(gateway.url());
    // ASSERT ends the test if the socket is still unconnected after 5 s of event-loop waiting.
    ASSERT_TRUE(QTest::qWaitFor([&socket]() { return socket->isConnected(); }, 5000));

    halyard::MediaEnvironment environment;
    environment.engine = std::make_shared<halyard::GstPeerConnectionFactory>(
        halyard::test::EngineTestPeer::loopbackOptions());
    // Both peers pass false as the fourth argument, so they use traditional ICE and each hands
    // over its description only when negotiation ends. Only the callee passes true in the fifth,
    // answering position, matching the argument order of makePeer in PeerTest.
    const auto caller = halyard::Peer::create({}, false, false, false, false, {}, environment);
    const auto callee = halyard::Peer::create({}, false, false, false, true, {}, environment);
    const auto callerRelay = std::make_shared<DescriptionRelay>();
    const auto calleeRelay = std::make_shared<DescriptionRelay>();
    caller->setDelegate(callerRelay);
    callee->setDelegate(calleeRelay);
    // The relay closures hold weak pointers, so a closure stored in one peer's delegate never
    // keeps the other peer alive, and it does nothing once that peer is gone.
    const std::weak_ptr<halyard::Peer> weakCaller = caller;
    const std::weak_ptr<halyard::Peer> weakCallee = callee;
    // The caller's complete offer becomes the callee's remote description, and the callee answers
    // only after that step completes. Its complete answer then returns to the caller below. The
    // error argument is ignored, so a failed step stalls the call until the wait below times out.
    callerRelay->then = [weakCallee](const halyard::RTCSessionDescription& offer) {
        if (const auto callee = weakCallee.lock())
            callee->connection()->setRemoteDescription(offer, [weakCallee](std::optional<halyard::RTCError>) {
                if (const auto callee = weakCallee.lock())
                    callee->answer(QString(), [](auto, auto) {});
            });
    };
    calleeRelay->then = [weakCaller](const halyard::RTCSessionDescription& answer) {
        if (const auto caller = weakCaller.lock())
            caller->connection()->setRemoteDescription(answer, [](std::optional<halyard::RTCError>) {});
    };

    // The fake call has quality metrics turned on; the wait below reads the CallQualityMetrics
    // frames it collects in call->frames.
    const auto call = std::make_shared<FakeReportedCall>();
    call->peer = caller;
    call->qualityMetrics = true;
    const auto reporter = halyard::WebRTCStatsReporter::create(socket);
    // The report starts before the offer, so events from the offer onward are reported; the checks
    // below expect have-local-offer as the first signalling state.
    reporter->startDebugReport(QUuid::createUuid(), call);
    // The offer prefers G.722 at 8000 Hz; its completion is ignored because the relays carry the
    // call forward.
    caller->offer(QList<halyard::TxCodecCapability> {{"audio/G722", 8000}}, [](auto, auto) {});

    // The far end's first receiver report may take one randomised RTCP interval (up to 7.5 s); a stats
    // event goes to the gateway every 2 s.
    const auto connectedStats = [&gateway]() {
        const QList<QJsonObject> stats = dataOf(gateway.debugReports(), "stats");
        return !stats.isEmpty() && stats.last().value("data").toObject().contains("connection");
    };
    // 12 s covers the longest first receiver report (7.5 s) plus one 2 s stats interval, 9.5 s in
    // all, with room to spare. Both conditions must hold together: a stats event naming the
    // connection, and at least one frame whose quality is not unknown.
    const bool graded = QTest::qWaitFor(
        [&call, &connectedStats]() {
            return connectedStats()
                && std::any_of(
                    call->frames.begin(), call->frames.end(), [](const halyard::CallQualityMetrics& frame) {
                        return frame.quality != halyard::CallQuality::unknown;
                    });
        },
        12000);
    // Frames are copied before anything is disposed, and disposal runs before the ASSERT, so a
    // failed wait still tears down the reporter and both peers before the test returns.
    const QList<QJsonObject> frames = gateway.debugReports();
    reporter->dispose();
    caller->dispose();
    callee->dispose();
    ASSERT_TRUE(graded) << "a defined grade and a stats event with the selected pair";

    const QList<QJsonObject> candidates = dataOf(frames, "onicecandidate");
    ASSERT_FALSE(candidates.isEmpty());
    const QJsonObject candidate = candidates.first().value("data").toObject();
    EXPECT_TRUE(candidate.value("candidate").toString().startsWith("candidate:"));
    EXPECT_TRUE(candidate.value("candidate").toString().contains("127.0.0.1"));
    EXPECT_EQ(candidate.value("sdpMLineIndex"), 0);

    // ICE state names sit one level deeper than other events, under data.data. Only their order is
    // checked: checking must appear, and connected must come after it.
    QStringList iceStates;
    for (const QJsonObject& event : dataOf(frames, "oniceconnectionstatechange"))
        iceStates.append(event.value("data").toObject().value("data").toString());
    const qsizetype checking = iceStates.indexOf("checking");
    EXPECT_GE(checking, 0) << iceStates.join(' ').toStdString();
    EXPECT_GT(iceStates.indexOf("connected"), checking) << iceStates.join(' ').toStdString();

    // bothDescriptions becomes true once any stable state carries local and remote descriptions
    // whose SDP starts with "v=0", which needs the answer applied on the caller.
    QStringList signalingStates;
    bool bothDescriptions = false;
    for (const QJsonObject& event : dataOf(frames, "onsignalingstatechange")) {
        const QJsonObject data = event.value("data").toObject();
        signalingStates.append(data.value("signalingState").toString());
        bothDescriptions = bothDescriptions
            || (data.value("signalingState") == "stable"
                && data.value("localDescription").toString().startsWith("v=0")
                && data.value("remoteDescription").toString().startsWith("v=0"));
    }
    EXPECT_EQ(signalingStates.first(), "have-local-offer");
    EXPECT_TRUE(bothDescriptions) << signalingStates.join(' ').toStdString();

    // The connection is announced to the report exactly once for the whole call.
    EXPECT_EQ(dataOf(frames, "addConnection").size(), 1);
}

} // namespace
