// What the engine tells of a far end that stops sending without a word, and what it tells a far end
// when its own connection closes: two real peers on 127.0.0.1.
#include "EngineTestPeer.h"
#include "LoggedMessages.h"

#include <Halyard/gst/GstPipelineAccess.h>

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>
#include <gtest/gtest.h>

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

// The state of the DTLS transport that carries a peer's audio, by its name ("connected", "closed").
QString dtlsTransportState(EngineTestPeer& peer)
{
    GstElement* pipeline = pipelineOf(*peer.connection);
    GstElement* webrtc = pipeline ? gst_bin_get_by_name(GST_BIN(pipeline), "webrtc") : nullptr;
    if (!webrtc)
        return {};
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceiver", 0, &transceiver);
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
    for (gpointer object : {gpointer(receiver), gpointer(transceiver), gpointer(webrtc)}) {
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
