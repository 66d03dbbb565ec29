// What the engine tells of a far end that stops sending without a word, and what it tells a far end
// when its own connection closes: two real peers on 127.0.0.1.
#include "EngineTestPeer.h"
#include "LoggedMessages.h"

#include <Halyard/gst/GstPipelineAccess.h>

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>

namespace halyard::test {
namespace {

// The path from a peer to its far end, broken and mended: what the peer sends goes nowhere while it is
// broken, as over a NAT that forgot the binding. The ICE agent's own checks are not held up.
class OutgoingPath {
public:
    explicit OutgoingPath(EngineTestPeer& peer)
    {
        GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipelineOf(*peer.connection)));
        GValue item = G_VALUE_INIT;
        while (!m_pad && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
            auto* element = GST_ELEMENT(g_value_get_object(&item));
            GstElementFactory* factory = gst_element_get_factory(element);
            if (factory && g_str_equal(GST_OBJECT_NAME(factory), "nicesink"))
                m_pad = gst_element_get_static_pad(element, "sink");
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(elements);
    }
    ~OutgoingPath()
    {
        mend();
        if (m_pad)
            gst_object_unref(m_pad);
    }
    OutgoingPath(const OutgoingPath&) = delete;
    OutgoingPath& operator=(const OutgoingPath&) = delete;

    bool exists() const { return m_pad; }
    void breakIt()
    {
        m_probe = gst_pad_add_probe(
            m_pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
    }
    void mend()
    {
        if (m_probe)
            gst_pad_remove_probe(m_pad, std::exchange(m_probe, 0));
    }

private:
    GstPad* m_pad = nullptr;
    gulong m_probe = 0;
};

// The transceiver that carries a peer's audio, referenced; null once the connection is closed.
GstWebRTCRTPTransceiver* audioTransceiver(EngineTestPeer& peer)
{
    GstElement* pipeline = pipelineOf(*peer.connection);
    GstElement* webrtc = pipeline ? gst_bin_get_by_name(GST_BIN(pipeline), "webrtc") : nullptr;
    if (!webrtc)
        return nullptr;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceiver", 0, &transceiver);
    gst_object_unref(webrtc);
    return transceiver;
}

// The state of the DTLS transport that carries a peer's audio, by its name ("connected", "closed").
QString dtlsTransportState(EngineTestPeer& peer)
{
    GstWebRTCRTPTransceiver* transceiver = audioTransceiver(peer);
    GstWebRTCRTPReceiver* receiver = nullptr;
    if (transceiver)
        g_object_get(transceiver, "receiver", &receiver, nullptr);
    GstWebRTCDTLSTransport* transport = nullptr;
    if (receiver)
        g_object_get(receiver, "transport", &transport, nullptr);
    QString name;
    if (transport) {
        GstWebRTCDTLSTransportState state = GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW;
        g_object_get(transport, "state", &state, nullptr);
        GEnumClass* states = G_ENUM_CLASS(g_type_class_ref(GST_TYPE_WEBRTC_DTLS_TRANSPORT_STATE));
        name = QString::fromUtf8(g_enum_get_value(states, state)->value_nick);
        g_type_class_unref(states);
        gst_object_unref(transport);
    }
    for (gpointer object : {gpointer(receiver), gpointer(transceiver)}) {
        if (object)
            gst_object_unref(object);
    }
    return name;
}

template <typename State> QList<State> fromFirst(const QList<State>& states, State first)
{
    return states.mid(std::max(states.indexOf(first), qsizetype(0)));
}

// A far end whose audio stops coming is disconnected after the first wait and back once it comes
// again; one that stays silent is failed after the second wait, and stays failed when it comes back.
// Its side, which still hears everything, stays connected.
TEST(GstEngineFarEnd, ThatFallsSilentReadsDisconnectedThenFailedAndWhenHeardAgainConnected)
{
    LogCapture capture;
    GstEngineOptions watching = EngineTestPeer::loopbackOptions();
    watching.silenceDisconnectMs = 1000;
    watching.silenceFailMs = 3000;
    EngineTestPeer caller = EngineTestPeer::make(watching);
    EngineTestPeer callee = EngineTestPeer::make();
    ASSERT_TRUE(connectPeers(caller, callee));
    OutgoingPath calleeToCaller(callee);
    ASSERT_TRUE(calleeToCaller.exists());
    const auto callerIs = [&caller](RTCIceConnectionState ice, RTCPeerConnectionState state) {
        return QTest::qWaitFor(
            [&caller, ice, state] {
                return caller.connection->iceConnectionState() == ice
                    && caller.connection->connectionState() == state;
            },
            6000);
    };

    calleeToCaller.breakIt();
    ASSERT_TRUE(callerIs(RTCIceConnectionState::Disconnected, RTCPeerConnectionState::Disconnected));
    calleeToCaller.mend();
    ASSERT_TRUE(callerIs(RTCIceConnectionState::Connected, RTCPeerConnectionState::Connected));
    calleeToCaller.breakIt();
    ASSERT_TRUE(callerIs(RTCIceConnectionState::Failed, RTCPeerConnectionState::Failed));
    calleeToCaller.mend();
    QTest::qWait(500);

    using Ice = RTCIceConnectionState;
    using Peer = RTCPeerConnectionState;
    EXPECT_EQ(fromFirst(caller.delegate->iceConnectionStates, Ice::Connected),
        (QList {Ice::Connected, Ice::Disconnected, Ice::Connected, Ice::Disconnected, Ice::Failed}));
    EXPECT_EQ(fromFirst(caller.delegate->connectionStates, Peer::Connected),
        (QList {Peer::Connected, Peer::Disconnected, Peer::Connected, Peer::Disconnected, Peer::Failed}));
    EXPECT_TRUE(caller.delegate->allOnMainThread);
    EXPECT_EQ(callee.delegate->iceConnectionStates.last(), Ice::Connected);
    EXPECT_EQ(callee.delegate->connectionStates.last(), Peer::Connected);
    const QStringList lines = loggedMessages(*capture.sink);
    EXPECT_EQ(
        lines.filter("nothing has come from the far end for 1.0 s: the path reads disconnected").size(), 2);
    EXPECT_EQ(lines.filter("the far end is heard again").size(), 1);
    EXPECT_EQ(loggedMessages(*capture.sink, LogLevel::error),
        QStringList {"GstPeerConnection:: nothing has come from the far end for 3.0 s: the path has failed"});
}

void setAudioDirection(EngineTestPeer& peer, GstWebRTCRTPTransceiverDirection direction)
{
    GstWebRTCRTPTransceiver* transceiver = audioTransceiver(peer);
    ASSERT_TRUE(transceiver);
    g_object_set(transceiver, "direction", direction, nullptr);
    gst_object_unref(transceiver);
}

// Offer and answer of audio between two peers, each with the direction it holds; the answer may go as
// a provisional one.
bool negotiate(EngineTestPeer& offerer, EngineTestPeer& answerer, RTCSdpType answerType = RTCSdpType::Answer)
{
    const std::optional<RTCSessionDescription> offer = offerer.offer();
    if (!offer || offerer.setLocal(*offer) || !offerer.waitForGatheringComplete())
        return false;
    if (answerer.setRemote(*offerer.connection->localDescription()))
        return false;
    const std::optional<RTCSessionDescription> answer = answerer.answer();
    if (!answer || answerer.setLocal(*answer) || !answerer.waitForGatheringComplete())
        return false;
    RTCSessionDescription sent = *answerer.connection->localDescription();
    sent.type = answerType;
    return !offerer.setRemote(sent);
}

// The connection states a peer reported from a mark on.
struct StatesSince {
    explicit StatesSince(const EngineTestPeer& peer)
        : delegate(*peer.delegate)
        , ice(delegate.iceConnectionStates.size())
        , peer(delegate.connectionStates.size())
    {
    }
    QList<RTCIceConnectionState> iceStates() const { return delegate.iceConnectionStates.mid(ice); }
    QList<RTCPeerConnectionState> peerStates() const { return delegate.connectionStates.mid(peer); }

    const RecordingDelegate& delegate;
    qsizetype ice;
    qsizetype peer;
};

GstEngineOptions quicklyWatching()
{
    GstEngineOptions options = EngineTestPeer::loopbackOptions();
    options.silenceDisconnectMs = 1000;
    options.silenceFailMs = 3000;
    return options;
}

bool readsFailed(const EngineTestPeer& peer)
{
    return QTest::qWaitFor(
        [&peer] {
            return peer.connection->iceConnectionState() == RTCIceConnectionState::Failed
                && peer.connection->connectionState() == RTCPeerConnectionState::Failed;
        },
        6000);
}

// How the audio of a call comes to have the far end send or not, seen from the peer that watches it.
struct DirectionCase {
    const char* name;
    bool watcherOffers; // else the far end offers and the watching peer answers
    GstWebRTCRTPTransceiverDirection watcher;
    GstWebRTCRTPTransceiverDirection farEnd;
    bool onConnectedCall; // a second negotiation on a call connected both ways; else the first one
    bool farEndSends;
};

void PrintTo(const DirectionCase& direction, std::ostream* out)
{
    *out << direction.name;
}

class GstEngineFarEndDirection : public testing::TestWithParam<DirectionCase> { };

// A far end that the negotiated audio does not have send (held by it, or by this side with the
// direction changed) sends RTCP only, every few seconds, or nothing at all: its silence says nothing
// of the path, and the connection reads connected however long it lasts. A far end that does send
// (sendonly) is judged as one that sends both ways.
TEST_P(GstEngineFarEndDirection, IsJudgedByItsSilenceOnlyWhenMeantToSend)
{
    const DirectionCase& direction = GetParam();
    EngineTestPeer watcher = EngineTestPeer::make(quicklyWatching());
    EngineTestPeer farEnd = EngineTestPeer::make();
    EngineTestPeer& offerer = direction.watcherOffers ? watcher : farEnd;
    EngineTestPeer& answerer = direction.watcherOffers ? farEnd : watcher;
    if (direction.onConnectedCall) {
        ASSERT_TRUE(connectPeers(offerer, answerer));
    }
    setAudioDirection(watcher, direction.watcher);
    setAudioDirection(farEnd, direction.farEnd);
    ASSERT_TRUE(negotiate(offerer, answerer));
    ASSERT_TRUE(watcher.waitForConnected() && farEnd.waitForConnected());

    const StatesSince change(watcher);
    OutgoingPath farEndToWatcher(farEnd);
    ASSERT_TRUE(farEndToWatcher.exists());
    farEndToWatcher.breakIt();
    if (direction.farEndSends) {
        ASSERT_TRUE(readsFailed(watcher));
        EXPECT_EQ(fromFirst(change.iceStates(), RTCIceConnectionState::Disconnected),
            (QList {RTCIceConnectionState::Disconnected, RTCIceConnectionState::Failed}));
        return;
    }
    // Past the time after which a silent far end that is meant to send has failed.
    QTest::qWait(quicklyWatching().silenceFailMs + 1000);
    EXPECT_EQ(change.iceStates(), QList<RTCIceConnectionState> {});
    EXPECT_EQ(change.peerStates(), QList<RTCPeerConnectionState> {});
    EXPECT_EQ(watcher.connection->iceConnectionState(), RTCIceConnectionState::Connected);
    EXPECT_EQ(watcher.connection->connectionState(), RTCPeerConnectionState::Connected);
}

constexpr auto kSendrecv = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
constexpr auto kSendonly = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
constexpr auto kRecvonly = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
constexpr auto kInactive = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;

INSTANTIATE_TEST_SUITE_P(Negotiated, GstEngineFarEndDirection,
    testing::Values(DirectionCase {"farEndAnswersRecvonly", true, kSendrecv, kRecvonly, false, false},
        DirectionCase {"farEndOffersRecvonly", false, kSendrecv, kRecvonly, false, false},
        DirectionCase {"heldHereBySendonly", true, kSendonly, kSendrecv, false, false},
        DirectionCase {"farEndReanswersInactive", true, kSendrecv, kInactive, true, false},
        DirectionCase {"heldHereByReofferingInactive", true, kInactive, kSendrecv, true, false},
        DirectionCase {"farEndOffersSendonly", false, kSendrecv, kSendonly, false, true}),
    [](const testing::TestParamInfo<DirectionCase>& info) { return std::string(info.param.name); });

// Early media whose provisional answer has the far end send nothing, then a final or a further
// provisional answer that has it send (webrtcbin keeps the first provisional answer's media): its
// silence is judged from that answer on, afresh, reading disconnected before failed. This is how a far
// end comes to be meant to send again here: webrtcbin refuses a description that has a transceiver go
// back to receiving.
TEST(GstEngineFarEnd, MeantToSendAgainIsJudgedAfreshFromThen)
{
    for (const RTCSdpType answerType : {RTCSdpType::Answer, RTCSdpType::PrAnswer}) {
        SCOPED_TRACE(answerType == RTCSdpType::Answer ? "final answer" : "further provisional answer");
        EngineTestPeer watcher = EngineTestPeer::make(quicklyWatching());
        EngineTestPeer farEnd = EngineTestPeer::make();
        setAudioDirection(farEnd, kRecvonly);
        ASSERT_TRUE(negotiate(watcher, farEnd, RTCSdpType::PrAnswer));
        ASSERT_TRUE(watcher.waitForConnected() && farEnd.waitForConnected());
        OutgoingPath farEndToWatcher(farEnd);
        ASSERT_TRUE(farEndToWatcher.exists());
        farEndToWatcher.breakIt();
        QTest::qWait(quicklyWatching().silenceFailMs + 1000);
        ASSERT_EQ(watcher.connection->iceConnectionState(), RTCIceConnectionState::Connected);

        const StatesSince answered(watcher);
        RTCSessionDescription sending = *farEnd.connection->localDescription();
        sending.type = answerType;
        sending.sdp.replace(QStringLiteral("a=recvonly\r\n"), QStringLiteral("a=sendrecv\r\n"));
        ASSERT_FALSE(watcher.setRemote(sending));
        ASSERT_TRUE(readsFailed(watcher));
        EXPECT_EQ(answered.iceStates(),
            (QList {RTCIceConnectionState::Disconnected, RTCIceConnectionState::Failed}));
        EXPECT_EQ(answered.peerStates(),
            (QList {RTCPeerConnectionState::Disconnected, RTCPeerConnectionState::Failed}));
    }
}

// A connection that closes tells its far end with a DTLS close alert; one whose pipeline merely stops,
// as in a crash, tells it nothing.
TEST(GstEngineFarEnd, HearsOfAClosedConnectionThroughADtlsCloseAlert)
{
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "crashed");
        EngineTestPeer caller = EngineTestPeer::make();
        EngineTestPeer callee = EngineTestPeer::make();
        ASSERT_TRUE(connectPeers(caller, callee));
        ASSERT_TRUE(QTest::qWaitFor(
            [&caller, &callee] {
                return dtlsTransportState(caller) == "connected" && dtlsTransportState(callee) == "connected";
            },
            3000));
        if (closed)
            caller.connection->close();
        else
            gst_element_set_state(pipelineOf(*caller.connection), GST_STATE_NULL);
        const bool told = QTest::qWaitFor([&callee] { return dtlsTransportState(callee) == "closed"; }, 1000);
        EXPECT_EQ(told, closed) << dtlsTransportState(callee).toStdString();
    }
}

} // namespace
} // namespace halyard::test
