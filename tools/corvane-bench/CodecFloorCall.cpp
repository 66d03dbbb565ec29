/*
 * Builds two mirrored GStreamer pipelines on loopback UDP, each sending a G.722 tone to the
 * other's port and playing whatever arrives. Both receiving sockets are bound first, so that each
 * port is known before either pipeline is parsed. The sockets are then handed to each pipeline's
 * udpsrc. Ends owns the two pipelines, which the destructor sets to NULL and releases.
 */
#include "CodecFloorCall.h"

#include <QString>

#include <gio/gio.h>
#include <gst/gst.h>

namespace {

// A UDP socket on 127.0.0.1 with a port of the system's choosing.
GSocket* loopbackSocket(guint16* port)
{
    // Binding to port 0 lets the system choose a free port, which is then read back from the
    // socket's local address.
    GSocket* socket
        = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr);
    if (!socket)
        return nullptr;
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    const bool bound = g_socket_bind(socket, address, FALSE, nullptr);
    g_object_unref(address);
    g_object_unref(loopback);
    // If the bind fails or no local address comes back, the socket is released and null returned,
    // and *port is left untouched.
    GSocketAddress* local = bound ? g_socket_get_local_address(socket, nullptr) : nullptr;
    if (!local) {
        g_object_unref(socket);
        return nullptr;
    }
    *port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
    g_object_unref(local);
    return socket;
}

GstElement* endPipeline(GSocket* receiving, guint16 peerPort, int latencyMs)
{
    // 320 samples at 16 kHz makes 20 ms per buffer. The receive caps use an RTP clock rate of
    // 8000, the rate RTP uses for G.722 even though the codec samples at 16 kHz.
    const QString description
        = QStringLiteral("audiotestsrc is-live=true samplesperbuffer=320 wave=sine freq=440 ! "
                         "audio/x-raw,format=S16LE,rate=16000,channels=1 ! avenc_g722 ! rtpg722pay ! "
                         "udpsink host=127.0.0.1 port=%1 sync=false async=false "
                         "udpsrc name=in caps=\"application/x-rtp,media=audio,clock-rate=8000,"
                         "encoding-name=G722,payload=9\" ! rtpjitterbuffer latency=%2 ! rtpg722depay ! "
                         "avdec_g722 ! fakesink sync=true")
              .arg(peerPort)
              .arg(latencyMs);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return nullptr;
    }
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    // udpsrc takes the bound socket and closes it along with the pipeline; start drops its own
    // reference afterwards.
    g_object_set(in, "socket", receiving, "close-socket", TRUE, nullptr);
    gst_object_unref(in);
    return pipeline;
}

void stopPipeline(GstElement* pipeline)
{
    if (!pipeline)
        return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

} // namespace

struct CodecFloorCall::Ends {
    GstElement* a = nullptr;
    GstElement* b = nullptr;
};

CodecFloorCall::CodecFloorCall()
    : m_ends(std::make_unique<Ends>())
{
}

CodecFloorCall::~CodecFloorCall()
{
    stopPipeline(m_ends->a);
    stopPipeline(m_ends->b);
}

std::unique_ptr<CodecFloorCall> CodecFloorCall::start(int jitterBufferLatencyMs)
{
    // On any failure below, returning null destroys the call, and its destructor stops whichever
    // pipeline had been built.
    std::unique_ptr<CodecFloorCall> call(new CodecFloorCall());
    guint16 portA = 0;
    guint16 portB = 0;
    GSocket* socketA = loopbackSocket(&portA);
    GSocket* socketB = loopbackSocket(&portB);
    if (socketA && socketB) {
        // The ends are crossed: a sends to b's port, and b sends to a's.
        call->m_ends->a = endPipeline(socketA, portB, jitterBufferLatencyMs);
        call->m_ends->b = endPipeline(socketB, portA, jitterBufferLatencyMs);
    }
    // udpsrc holds its own reference through the property, so the local references are released
    // whether or not the pipelines were built.
    for (GSocket* socket : {socketA, socketB}) {
        if (socket)
            g_object_unref(socket);
    }
    if (!call->m_ends->a || !call->m_ends->b)
        return nullptr;
    for (GstElement* pipeline : {call->m_ends->a, call->m_ends->b}) {
        // One pipeline failing to reach PLAYING discards the whole call, and both pipelines are
        // stopped.
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return nullptr;
    }
    return call;
}
