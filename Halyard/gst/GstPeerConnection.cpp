#include <Halyard/gst/GstPeerConnection.h>

#include <Halyard/gst/GstAudioCodec.h>
#include <Halyard/gst/GstAudioSession.h>
#include <Halyard/gst/GstAudioTrack.h>
#include <Halyard/gst/GstIceServers.h>
#include <Halyard/gst/GstStatsTranslator.h>
#include <Halyard/gst/IceCandidateLine.h>
#include <Halyard/gst/PipelineWorker.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCMediaStream.h>
#include <Halyard/rtc/RTCPeerConnectionDelegate.h>
#include <Halyard/rtc/RTCRtpSender.h>
#include <Halyard/rtc/RTCRtpTransceiver.h>

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QThread>
#include <QTimer>

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace halyard {

namespace {

constexpr char kErrorDomain[] = "RTCPeerConnection";

enum ErrorCode {
    OperationFailed = 1,
    Unsupported = 2,
    Closed = 3,
    InvalidArgument = 4,
};

RTCError engineError(ErrorCode code, const QString& text)
{
    return RTCError {QString::fromLatin1(kErrorDomain), code, text};
}

RTCError closedError()
{
    return engineError(Closed, QStringLiteral("The peer connection is closed"));
}

// Every engine error goes to the log: most happen on GStreamer's threads, where nothing else sees them.
void logError(const QString& text)
{
    Logger::shared().error(QStringLiteral("GstPeerConnection:: ") + text);
}

// The name of the bin that holds the capture branch: what fails inside it is the microphone.
constexpr char kMicrophoneBin[] = "microphone";

// Audio is processed at 16 kHz, mono: G.722's own rate, the echo canceller's cheapest wide-band rate,
// and all a voice needs. Devices and the other codecs are resampled at the edges.
constexpr int kProcessingRate = 16000;
// Test sources give 20 ms blocks: a packet's worth, so that a block is sent as soon as it is there.
constexpr int kBlockSamples = kProcessingRate / 50;
// What the playback sink allows for the work between the jitter buffer and itself (decoding,
// converting, the echo probe): a few milliseconds, not GStreamer's default 20 ms added to every call.
constexpr guint64 kPlaybackDeadlineNs = 5 * GST_MSECOND;

bool isMadeBy(GstElement* element, const char* factoryName)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory && g_str_equal(GST_OBJECT_NAME(factory), factoryName);
}

// webrtcbin holds each stream it sends until the stream's running time plus the pipeline's latency:
// right for files, but a live source is in time already, and the hold only delays every packet.
void sendWithoutHold(GstElement* element)
{
    if (isMadeBy(element, "clocksync"))
        g_object_set(element, "sync", FALSE, nullptr);
}

// The elements of a bin, at any depth, that `factoryName` made; referenced.
QList<GstElement*> elementsMadeBy(GstElement* bin, const char* factoryName)
{
    QList<GstElement*> found;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (isMadeBy(element, factoryName))
            found.append(GST_ELEMENT(gst_object_ref(element)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return found;
}

// An RTCP packet among what the transport brings: RTP and RTCP share it, and RTCP's packet types (200
// and up) fill the byte where RTP keeps its marker and payload type. DTLS records start below 64.
bool isRtcpReport(GstBuffer* buffer)
{
    guint8 header[2] = {0, 0};
    return gst_buffer_extract(buffer, 0, header, sizeof header) == sizeof header && (header[0] & 0xc0) == 0x80
        && header[1] >= 192 && header[1] <= 223;
}

QString seconds1(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'f', 1);
}

void setPlaybackDeadline(GstElement* sink)
{
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "processing-deadline"))
        g_object_set(sink, "processing-deadline", kPlaybackDeadlineNs, nullptr);
}

QString processingCaps()
{
    return QStringLiteral("audio/x-raw,format=S16LE,rate=%1,channels=1").arg(kProcessingRate);
}

// A bin from a pipeline description, or null with the parser's reason logged.
GstElement* parseBin(const QString& description, bool ghostUnlinkedPads, const QString& what)
{
    GError* error = nullptr;
    GstElement* bin
        = gst_parse_bin_from_description(description.toUtf8().constData(), ghostUnlinkedPads, &error);
    if (error) {
        logError(QStringLiteral("could not build the %1: %2").arg(what, QString::fromUtf8(error->message)));
        g_clear_error(&error);
        if (bin)
            gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

bool hasAncestorNamed(GstObject* object, const char* name)
{
    GstObject* current = object ? GST_OBJECT(gst_object_ref(object)) : nullptr;
    while (current) {
        const bool found = g_strcmp0(GST_OBJECT_NAME(current), name) == 0;
        GstObject* parent = found ? nullptr : gst_object_get_parent(current);
        gst_object_unref(current);
        if (found)
            return true;
        current = parent;
    }
    return false;
}

// The element of a bin that produces its data: a source, with no sink pad. Referenced.
GstElement* firstSource(GstElement* bin)
{
    GstElement* found = nullptr;
    GstIterator* sources = gst_bin_iterate_sources(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(sources, &item) == GST_ITERATOR_OK)
        found = GST_ELEMENT(gst_object_ref(g_value_get_object(&item)));
    g_value_unset(&item);
    gst_iterator_free(sources);
    return found;
}

struct StructureDeleter {
    void operator()(GstStructure* structure) const { gst_structure_free(structure); }
};
using StructurePtr = std::unique_ptr<GstStructure, StructureDeleter>;

struct DescriptionDeleter {
    void operator()(GstWebRTCSessionDescription* description) const
    {
        gst_webrtc_session_description_free(description);
    }
};
using DescriptionPtr = std::unique_ptr<GstWebRTCSessionDescription, DescriptionDeleter>;

template <typename T> struct ObjectUnref {
    void operator()(T* object) const { gst_object_unref(object); }
};
template <typename T> using ObjectPtr = std::unique_ptr<T, ObjectUnref<T>>;

// webrtcbin's enumerations, by value name: never by raw number, which differs from ours.
QString enumNick(GType type, int value)
{
    auto* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
    const GEnumValue* entry = g_enum_get_value(klass, value);
    const QString nick = entry ? QString::fromUtf8(entry->value_nick) : QString();
    g_type_class_unref(klass);
    return nick;
}

template <typename Enum>
Enum enumProperty(GObject* object, const char* property, const std::map<QString, Enum>& names, Enum fallback)
{
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
    int value = 0;
    g_object_get(object, property, &value, nullptr);
    const auto found = names.find(enumNick(spec->value_type, value));
    return found == names.end() ? fallback : found->second;
}

const std::map<QString, RTCSignalingState> kSignalingStates {
    {QStringLiteral("stable"), RTCSignalingState::Stable},
    {QStringLiteral("have-local-offer"), RTCSignalingState::HaveLocalOffer},
    {QStringLiteral("have-local-pranswer"), RTCSignalingState::HaveLocalPrAnswer},
    {QStringLiteral("have-remote-offer"), RTCSignalingState::HaveRemoteOffer},
    {QStringLiteral("have-remote-pranswer"), RTCSignalingState::HaveRemotePrAnswer},
    {QStringLiteral("closed"), RTCSignalingState::Closed},
};

const std::map<QString, RTCIceConnectionState> kIceConnectionStates {
    {QStringLiteral("new"), RTCIceConnectionState::New},
    {QStringLiteral("checking"), RTCIceConnectionState::Checking},
    {QStringLiteral("connected"), RTCIceConnectionState::Connected},
    {QStringLiteral("completed"), RTCIceConnectionState::Completed},
    {QStringLiteral("failed"), RTCIceConnectionState::Failed},
    {QStringLiteral("disconnected"), RTCIceConnectionState::Disconnected},
    {QStringLiteral("closed"), RTCIceConnectionState::Closed},
};

const std::map<QString, RTCPeerConnectionState> kPeerConnectionStates {
    {QStringLiteral("new"), RTCPeerConnectionState::New},
    {QStringLiteral("connecting"), RTCPeerConnectionState::Connecting},
    {QStringLiteral("connected"), RTCPeerConnectionState::Connected},
    {QStringLiteral("disconnected"), RTCPeerConnectionState::Disconnected},
    {QStringLiteral("failed"), RTCPeerConnectionState::Failed},
    {QStringLiteral("closed"), RTCPeerConnectionState::Closed},
};

const std::map<QString, RTCIceGatheringState> kIceGatheringStates {
    {QStringLiteral("new"), RTCIceGatheringState::New},
    {QStringLiteral("gathering"), RTCIceGatheringState::Gathering},
    {QStringLiteral("complete"), RTCIceGatheringState::Complete},
};

GstWebRTCSDPType gstSdpType(RTCSdpType type)
{
    switch (type) {
    case RTCSdpType::Offer:
        return GST_WEBRTC_SDP_TYPE_OFFER;
    case RTCSdpType::PrAnswer:
        return GST_WEBRTC_SDP_TYPE_PRANSWER;
    case RTCSdpType::Answer:
        return GST_WEBRTC_SDP_TYPE_ANSWER;
    }
    return GST_WEBRTC_SDP_TYPE_OFFER;
}

std::optional<RTCSessionDescription> fromGst(const GstWebRTCSessionDescription* description)
{
    if (!description || !description->sdp)
        return std::nullopt;
    RTCSdpType type = RTCSdpType::Offer;
    switch (description->type) {
    case GST_WEBRTC_SDP_TYPE_OFFER:
        type = RTCSdpType::Offer;
        break;
    case GST_WEBRTC_SDP_TYPE_PRANSWER:
        type = RTCSdpType::PrAnswer;
        break;
    case GST_WEBRTC_SDP_TYPE_ANSWER:
        type = RTCSdpType::Answer;
        break;
    default:
        return std::nullopt;
    }
    gchar* text = gst_sdp_message_as_text(description->sdp);
    RTCSessionDescription result {type, QString::fromUtf8(text)};
    g_free(text);
    return result;
}

// A call has one audio section; a description with many more only costs webrtcbin time on the main thread.
constexpr guint kMaxMediaSections = 8;

// The description as webrtcbin takes it, or none with the reason in `refusal`. GStreamer's parser
// reads almost any text, so what it read must have the version and origin lines every SDP starts with.
DescriptionPtr toGst(const RTCSessionDescription& description, QString* refusal)
{
    const QByteArray text = description.sdp.toUtf8();
    GstSDPMessage* sdp = nullptr;
    if (text.isEmpty() || gst_sdp_message_new_from_text(text.constData(), &sdp) != GST_SDP_OK) {
        *refusal = QStringLiteral("The session description could not be parsed");
        return nullptr;
    }
    DescriptionPtr parsed(gst_webrtc_session_description_new(gstSdpType(description.type), sdp));
    const GstSDPOrigin* origin = gst_sdp_message_get_origin(sdp);
    if (g_strcmp0(gst_sdp_message_get_version(sdp), "0") != 0 || !origin || !origin->sess_id
        || !origin->addr) {
        *refusal = QStringLiteral("The session description could not be parsed");
        return nullptr;
    }
    if (gst_sdp_message_medias_len(sdp) > kMaxMediaSections) {
        *refusal = QStringLiteral("The session description has more than %1 media sections")
                       .arg(kMaxMediaSections);
        return nullptr;
    }
    return parsed;
}

// Rejects (port 0) every section of an answer that is not audio: a call carries audio only, and the
// offerer learns that the rest will not be sent or received.
void rejectAllButAudio(GstSDPMessage* sdp)
{
    QStringList rejectedMids;
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(sdp, i);
        if (g_strcmp0(gst_sdp_media_get_media(media), "audio") == 0 || gst_sdp_media_get_port(media) == 0)
            continue;
        rejectedMids.append(QString::fromUtf8(gst_sdp_media_get_attribute_val(media, "mid")));
        // The message is ours; the library hands its sections out as const only.
        gst_sdp_media_set_port_info(const_cast<GstSDPMedia*>(media), 0, 0);
    }
    for (guint i = 0; !rejectedMids.isEmpty() && i < gst_sdp_message_attributes_len(sdp); ++i) {
        const GstSDPAttribute* attribute = gst_sdp_message_get_attribute(sdp, i);
        if (g_strcmp0(attribute->key, "group") != 0)
            continue;
        QStringList group = QString::fromUtf8(attribute->value).split(u' ', Qt::SkipEmptyParts);
        if (group.value(0) != QLatin1String("BUNDLE"))
            continue;
        for (const QString& mid : std::as_const(rejectedMids))
            group.removeAll(mid);
        GstSDPAttribute replaced;
        gst_sdp_attribute_set(&replaced, "group", group.join(u' ').toUtf8().constData());
        gst_sdp_message_replace_attribute(sdp, i, &replaced);
    }
}

DescriptionPtr descriptionProperty(GstElement* webrtc, const char* property)
{
    GstWebRTCSessionDescription* description = nullptr;
    g_object_get(webrtc, property, &description, nullptr);
    return DescriptionPtr(description);
}

QString attributeOfMedia(const GstWebRTCSessionDescription* description, int mline, const char* attribute)
{
    if (!description || mline < 0
        || static_cast<guint>(mline) >= gst_sdp_message_medias_len(description->sdp))
        return {};
    const GstSDPMedia* media = gst_sdp_message_get_media(description->sdp, mline);
    return QString::fromUtf8(gst_sdp_media_get_attribute_val(media, attribute));
}

// A section that its description turns down: port 0, unless it only rides on another's bundled transport.
bool isRejected(const GstSDPMedia* media)
{
    return gst_sdp_media_get_port(media) == 0 && !gst_sdp_media_get_attribute_val(media, "bundle-only");
}

// Whether a section's description has its writer send, and receive, as its direction attribute says;
// both ways without one.
struct Sending {
    bool sends = true;
    bool receives = true;
};

Sending sendingOf(const GstSDPMedia* media)
{
    static constexpr std::pair<const char*, Sending> kDirections[] = {
        {"sendonly", {true, false}},
        {"recvonly", {false, true}},
        {"inactive", {false, false}},
    };
    for (const auto& [name, sending] : kDirections) {
        if (gst_sdp_media_get_attribute_val(media, name))
            return sending;
    }
    return {};
}

// Whether the negotiated media has the far end send audio to this side: an audio section that neither
// description turns down, in which the far end's description sends and this side's receives.
bool farEndSendsAudio(const GstSDPMessage* local, const GstSDPMessage* remote)
{
    if (!local || !remote)
        return false;
    const guint sections = std::min(gst_sdp_message_medias_len(local), gst_sdp_message_medias_len(remote));
    for (guint i = 0; i < sections; ++i) {
        const GstSDPMedia* ours = gst_sdp_message_get_media(local, i);
        const GstSDPMedia* theirs = gst_sdp_message_get_media(remote, i);
        if (g_strcmp0(gst_sdp_media_get_media(theirs), "audio") != 0 || isRejected(ours)
            || isRejected(theirs))
            continue;
        if (sendingOf(theirs).sends && sendingOf(ours).receives)
            return true;
    }
    return false;
}

// webrtcbin's sink pad for a transceiver: the one it made with the transceiver, or a new one.
GstPad* sinkPadOf(GstElement* webrtc, GstWebRTCRTPTransceiver* transceiver)
{
    GstPad* found = nullptr;
    GstIterator* pads = gst_element_iterate_sink_pads(webrtc);
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        auto* pad = GST_PAD(g_value_get_object(&item));
        GstWebRTCRTPTransceiver* owner = nullptr;
        g_object_get(pad, "transceiver", &owner, nullptr);
        if (owner == transceiver && !gst_pad_is_linked(pad))
            found = GST_PAD(gst_object_ref(pad));
        if (owner)
            gst_object_unref(owner);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    if (found)
        return found;
    guint mline = 0;
    g_object_get(transceiver, "mlineindex", &mline, nullptr);
    return gst_element_request_pad_simple(webrtc, QStringLiteral("sink_%1").arg(mline).toUtf8().constData());
}

QVariant toVariant(const GValue* value);

QVariantMap toVariantMap(const GstStructure* structure)
{
    QVariantMap map;
    gst_structure_foreach(
        structure,
        [](GQuark field, const GValue* value, gpointer data) -> gboolean {
            const QVariant converted = toVariant(value);
            if (converted.isValid())
                static_cast<QVariantMap*>(data)->insert(
                    QString::fromUtf8(g_quark_to_string(field)), converted);
            return TRUE;
        },
        &map);
    return map;
}

QVariant toVariant(const GValue* value)
{
    const GType type = G_VALUE_TYPE(value);
    if (type == G_TYPE_BOOLEAN)
        return bool(g_value_get_boolean(value));
    if (type == G_TYPE_INT)
        return qint64(g_value_get_int(value));
    if (type == G_TYPE_UINT)
        return qint64(g_value_get_uint(value));
    if (type == G_TYPE_INT64)
        return qint64(g_value_get_int64(value));
    if (type == G_TYPE_UINT64)
        return qint64(g_value_get_uint64(value));
    if (type == G_TYPE_DOUBLE)
        return g_value_get_double(value);
    if (type == G_TYPE_FLOAT)
        return double(g_value_get_float(value));
    if (type == G_TYPE_STRING)
        return QString::fromUtf8(g_value_get_string(value));
    if (G_TYPE_IS_ENUM(type))
        return enumNick(type, g_value_get_enum(value));
    if (type == GST_TYPE_STRUCTURE) {
        const GstStructure* nested = gst_value_get_structure(value);
        return nested ? QVariant(toVariantMap(nested)) : QVariant();
    }
    return {};
}

QList<GstRawStatistics> rawStatistics(const GstStructure* reply)
{
    QList<GstRawStatistics> raw;
    if (!reply)
        return raw;
    const int fields = gst_structure_n_fields(reply);
    for (int i = 0; i < fields; ++i) {
        const GValue* value = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
        if (G_VALUE_TYPE(value) != GST_TYPE_STRUCTURE)
            continue;
        QVariantMap values = toVariantMap(gst_value_get_structure(value));
        GstRawStatistics entry;
        entry.id = values.take(QStringLiteral("id")).toString();
        entry.type = values.take(QStringLiteral("type")).toString();
        entry.timestampMs = values.take(QStringLiteral("timestamp")).toDouble();
        entry.values = values;
        raw.append(entry);
    }
    return raw;
}

QString promiseError(const GstStructure* reply)
{
    if (!reply || !gst_structure_has_field(reply, "error"))
        return {};
    GError* error = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("Unknown error");
    if (error)
        g_error_free(error);
    return text;
}

// What a promise came back with, copied off the GStreamer thread.
struct PromiseResult {
    bool replied = false; // false: interrupted, or the connection was closed first
    StructurePtr reply;
};

class GstRtpSender final : public RTCRtpSender {
public:
    explicit GstRtpSender(std::shared_ptr<RTCMediaStreamTrack> track)
        : m_track(std::move(track))
    {
    }
    std::shared_ptr<RTCMediaStreamTrack> track() const override { return m_track; }

private:
    std::shared_ptr<RTCMediaStreamTrack> m_track;
};

class GstRtpTransceiver final : public RTCRtpTransceiver {
public:
    GstRtpTransceiver(GstWebRTCRTPTransceiver* transceiver, std::shared_ptr<RTCRtpSender> sender)
        : m_transceiver(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(transceiver)))
        , m_sender(std::move(sender))
    {
    }

    GstWebRTCRTPTransceiver* gst() const { return m_transceiver.get(); }

    RTCRtpMediaType mediaType() const override
    {
        GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
        g_object_get(m_transceiver.get(), "kind", &kind, nullptr);
        return kind == GST_WEBRTC_KIND_VIDEO ? RTCRtpMediaType::Video : RTCRtpMediaType::Audio;
    }
    std::shared_ptr<RTCRtpSender> sender() const override { return m_sender; }

    void setCodecPreferences(const QList<RTCRtpCodecCapability>& codecs) override
    {
        m_preferences.clear();
        for (const RTCRtpCodecCapability& capability : codecs) {
            if (GstAudioCodec::forCapability(capability))
                m_preferences.append(capability);
        }
        GstCaps* caps = gst_caps_from_string(preferenceCaps(m_preferences).toUtf8().constData());
        g_object_set(m_transceiver.get(), "codec-preferences", caps, nullptr);
        gst_caps_unref(caps);
    }
    QList<RTCRtpCodecCapability> codecPreferences() const override { return m_preferences; }

    // Caps listing the codecs in order: the given ones, or every installed codec when none is given.
    static QString preferenceCaps(const QList<RTCRtpCodecCapability>& codecs)
    {
        QStringList structures;
        if (codecs.isEmpty()) {
            for (const GstAudioCodec& codec : GstAudioCodec::installed())
                structures.append(codec.rtpCaps());
        }
        for (const RTCRtpCodecCapability& capability : codecs) {
            if (const std::optional<GstAudioCodec> codec = GstAudioCodec::forCapability(capability))
                structures.append(codec->rtpCaps());
        }
        return structures.join(QStringLiteral("; "));
    }

private:
    ObjectPtr<GstWebRTCRTPTransceiver> m_transceiver;
    std::shared_ptr<RTCRtpSender> m_sender;
    QList<RTCRtpCodecCapability> m_preferences;
};

// Open until the connection closes: what GStreamer's threads hand to the connection's thread passes
// only while it is open. The pipeline stops on the worker after close(), perhaps once that thread has
// ended, and nothing it does then is for the connection.
struct Handover {
    std::mutex mutex;
    bool open = true;
};

} // namespace

struct GstPeerConnection::Impl : std::enable_shared_from_this<GstPeerConnection::Impl> {
    using Operation = std::function<void(Impl* live, PromiseResult result)>;

    GstPeerConnection* owner = nullptr;
    std::weak_ptr<GstPeerConnection> self;
    QObject* thread = nullptr; // the creating thread's event dispatcher: where everything is delivered
    std::shared_ptr<Handover> handover = std::make_shared<Handover>();
    // Where the pipeline stops, and the microphone of a reset is reopened, in that order.
    PipelineWorker worker;

    GstEngineOptions options;
    RTCConfiguration configuration;
    GstIceServers servers;
    std::weak_ptr<RTCPeerConnectionDelegate> delegate;

    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    GstElement* speaker = nullptr; // the playback bin: sound gate, echo probe, sink
    GstElement* playGate = nullptr;
    GstElement* playbackSink = nullptr;
    GstElement* captureDevice = nullptr; // the microphone's source, which a reset reopens
    // The capture branch's output: the tee's one source pad, ghosted on the branch before it ran.
    GstPad* captureOutput = nullptr;
    GstElement* mute = nullptr;
    QString probeName;
    bool encoderLinked = false;
    bool receiveLinked = false; // streaming threads only, under the pad-added signal
    // The playback starts again from the received stream's next buffer.
    std::atomic<bool> playbackRestartPending {false};

    std::shared_ptr<GstAudioSession> session;
    int sessionListener = 0;
    quint64 sessionActivation = 0;
    // The provisional answer applied for early media: webrtcbin takes it as the answer, and the final
    // answer then only completes the negotiation.
    std::optional<QString> provisionalAnswer;
    // The far end's latest answer after that provisional one: webrtcbin keeps the provisional media, but
    // the far end sends as its latest answer says. Gone once an answer repeats the provisional one, and
    // with the next remote description webrtcbin takes.
    DescriptionPtr latestAnswer;

    std::shared_ptr<GstAudioTrack> localTrack;
    int localTrackListener = 0;
    QList<std::shared_ptr<GstRtpTransceiver>> transceivers;
    std::shared_ptr<GstRtpTransceiver> sendTransceiver;
    QString remoteTrackId;
    std::optional<RTCRtpCodecCapability> receiveCodec;

    std::atomic<double> sendLevelDb {-200};
    std::atomic<double> receiveLevelDb {-200};
    std::atomic<bool> sendLevelSeen {false};
    std::atomic<bool> receiveLevelSeen {false};

    bool closed = false;
    // Why the media pipeline broke: the connection has failed for good, and every later
    // negotiation step ends with this.
    std::optional<RTCError> failure;
    RTCSignalingState signalingState = RTCSignalingState::Stable;
    RTCIceConnectionState iceConnectionState = RTCIceConnectionState::New;
    RTCPeerConnectionState connectionState = RTCPeerConnectionState::New;
    RTCIceGatheringState iceGatheringState = RTCIceGatheringState::New;
    // What webrtcbin says of the transport, its completed read as connected. The two states above are
    // what the delegate is told: these, but a connected path that brings nothing from the far end reads
    // disconnected, and after longer failed.
    RTCIceConnectionState transportIceState = RTCIceConnectionState::New;
    RTCPeerConnectionState transportConnectionState = RTCPeerConnectionState::New;

    // The far end's silence on a connected path. Anything out of the ICE transport counts (audio, RTCP,
    // DTLS); its RTCP reports are also told apart from its media, for a far end that stops its audio
    // but reports on time is alive. Monotonic times in µs, written on the transport's receiving
    // threads. It is judged only while the negotiated audio has the far end send: one that is not meant
    // to (held by either side with the direction changed) may send RTCP only, or nothing at all.
    enum class Silence {
        none,
        reporting, // no media for a while, but RTCP reports on time: the path reads connected
        lost,
        expired,
    };
    std::optional<bool> farEndSends; // none before the first negotiation
    std::atomic<gint64> lastMediaUs {0}; // audio, DTLS: all but the reports
    std::atomic<gint64> lastReportUs {0};
    gint64 watchedSinceUs = 0;
    Silence silence = Silence::none;
    std::unique_ptr<QTimer> silenceWatch;

    quint64 nextOperation = 1;
    std::map<quint64, Operation> operations;

    // Remote candidates that came while a remote description was being applied: webrtcbin would take
    // them, but whether they fit can only be told once the description is there.
    struct HeldCandidate {
        int mline = 0;
        QString line;
        ErrorHandler handler;
    };
    int remoteDescriptionsInFlight = 0;
    QList<HeldCandidate> heldCandidates;

    bool build(const QString& sinkDescription);
    // Closes the hand-over and gives the pipeline to the worker, which runs stopPipeline().
    void teardown();
    void stopPipeline();

    // Follows the audio session: sound on or off each way, devices reopened, the forced speaker.
    void applyAudioSession();
    void applyMute();
    void resetAudioDevices();
    void restartPlaybackAtNextBuffer();
    // The sinks wait for what every branch upstream of them needs, branches linked later included.
    void recalculateLatency();

    // Runs `work` on the connection's thread, if the connection is still open now and exists then.
    template <typename Work> void post(Work work) const
    {
        const std::lock_guard lock(handover->mutex);
        if (!handover->open)
            return;
        QMetaObject::invokeMethod(
            thread,
            [weak = self, work = std::move(work)]() mutable {
                if (const std::shared_ptr<GstPeerConnection> strong = weak.lock())
                    work(*strong->d);
            },
            Qt::QueuedConnection);
    }

    // Calls the delegate, unless the connection was closed or the delegate is gone.
    template <typename Call> void deliver(Call call)
    {
        if (closed)
            return;
        if (const std::shared_ptr<RTCPeerConnectionDelegate> target = delegate.lock())
            call(*target, *owner);
    }

    // Starts an operation answered by a webrtcbin promise; `operation` runs once on this thread.
    GstPromise* beginOperation(Operation operation);
    void finishOperation(quint64 id, PromiseResult result);
    void failOperationLater(Operation operation);
    void completeLater(ErrorHandler handler, std::optional<RTCError> error) const;
    // Ends `operation` later with `reason` as the engine's error.
    void refuseLater(Operation operation, const QString& reason) const;
    void fail(const QString& reason);

    std::optional<RTCError> addCandidate(int mline, const QString& line);
    void remoteDescriptionSettled();

    void describe(
        const char* signal, const RTCMediaConstraints& constraints, SessionDescriptionHandler handler);
    void applyDescription(const char* signal, const RTCSessionDescription& description, ErrorHandler handler);

    void ensureReceivingTransceiver();
    void linkEncoderWhenNegotiated();

    void onSignalingState(RTCSignalingState state);
    void onTransportIceState(RTCIceConnectionState state);
    void onTransportConnectionState(RTCPeerConnectionState state);
    // Reads from the negotiated descriptions whether the far end is meant to send.
    void followNegotiatedSending();
    // The silence watch runs while the transport is connected and the far end is meant to send.
    void watchSilence();
    void checkSilence();
    RTCIceConnectionState visibleIceState() const;
    RTCPeerConnectionState visibleConnectionState() const;
    // Tells the delegate of each state that changed, ICE first.
    void publishStates();
    // A DTLS close alert on each connected transport, before the pipeline stops.
    void sendDtlsCloseAlerts();
    void onCandidate(int mline, const QString& line);
    void onRemoteStream(int mline, const RTCRtpCodecCapability& codec);

    // GStreamer threads.
    static void onDeepElementAdded(GstBin*, GstBin*, GstElement* element, Impl* d);
    static GstPadProbeReturn onReceived(GstPad*, GstPadProbeInfo*, Impl* d);
    static GstPadProbeReturn onPlaybackRestartDue(GstPad*, GstPadProbeInfo* info, Impl* d);
    static void onNegotiationNeededSignal(GstElement*, Impl* d);
    static void onIceCandidateSignal(GstElement*, guint mline, gchar* candidate, Impl* d);
    static void onStateNotify(GstElement* webrtc, GParamSpec* spec, Impl* d);
    static void onPadAdded(GstElement* webrtc, GstPad* pad, Impl* d);
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, Impl* d);
    std::optional<RTCRtpCodecCapability> linkReceiveBranch(GstPad* pad);
    void applyRemoteAnswer(const RTCSessionDescription& description, ErrorHandler handler);
};

namespace {

// What a promise callback needs: where to hand the reply, never the connection itself.
struct PromiseContext {
    std::weak_ptr<GstPeerConnection> connection;
    QObject* thread = nullptr;
    std::shared_ptr<Handover> handover;
    quint64 id = 0;
};

} // namespace

GstPromise* GstPeerConnection::Impl::beginOperation(Operation operation)
{
    const quint64 id = nextOperation++;
    operations.emplace(id, std::move(operation));
    auto* context = new PromiseContext {self, thread, handover, id};
    return gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) {
            const auto* context = static_cast<const PromiseContext*>(data);
            PromiseResult result;
            result.replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
            if (const GstStructure* reply = result.replied ? gst_promise_get_reply(promise) : nullptr)
                result.reply.reset(gst_structure_copy(reply));
            {
                // A closed connection has failed what was pending already.
                const std::lock_guard lock(context->handover->mutex);
                if (context->handover->open)
                    QMetaObject::invokeMethod(
                        context->thread,
                        [weak = context->connection, id = context->id, result = std::move(result)]() mutable {
                            if (const std::shared_ptr<GstPeerConnection> strong = weak.lock())
                                strong->d->finishOperation(id, std::move(result));
                        },
                        Qt::QueuedConnection);
            }
            gst_promise_unref(promise);
        },
        context, [](gpointer data) { delete static_cast<PromiseContext*>(data); });
}

void GstPeerConnection::Impl::finishOperation(quint64 id, PromiseResult result)
{
    const auto found = operations.find(id);
    if (found == operations.end())
        return;
    Operation operation = std::move(found->second);
    operations.erase(found);
    operation(this, std::move(result));
}

void GstPeerConnection::Impl::failOperationLater(Operation operation)
{
    QMetaObject::invokeMethod(
        thread, [operation = std::move(operation)]() { operation(nullptr, PromiseResult {}); },
        Qt::QueuedConnection);
}

void GstPeerConnection::Impl::completeLater(ErrorHandler handler, std::optional<RTCError> error) const
{
    QMetaObject::invokeMethod(
        thread, [handler = std::move(handler), error = std::move(error)]() { handler(error); },
        Qt::QueuedConnection);
}

void GstPeerConnection::Impl::refuseLater(Operation operation, const QString& reason) const
{
    QMetaObject::invokeMethod(
        thread,
        [operation = std::move(operation), reason]() {
            PromiseResult result;
            result.replied = true;
            result.reply.reset(gst_structure_new_empty("application/x-error"));
            GError* error = g_error_new_literal(
                GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_FAILED, reason.toUtf8().constData());
            gst_structure_set(result.reply.get(), "error", G_TYPE_ERROR, error, nullptr);
            g_error_free(error);
            operation(nullptr, std::move(result));
        },
        Qt::QueuedConnection);
}

void GstPeerConnection::Impl::fail(const QString& reason)
{
    if (closed || failure)
        return;
    logError(QStringLiteral("the connection failed: ") + reason);
    failure = engineError(OperationFailed, reason);
    if (connectionState == RTCPeerConnectionState::Failed)
        return;
    connectionState = RTCPeerConnectionState::Failed;
    deliver([](RTCPeerConnectionDelegate& target, RTCPeerConnection& connection) {
        target.didChangeConnectionState(connection, RTCPeerConnectionState::Failed);
    });
}

bool GstPeerConnection::Impl::build(const QString& sinkDescription)
{
    pipeline = gst_pipeline_new(nullptr);
    webrtc = gst_element_factory_make("webrtcbin", "webrtc");
    if (!pipeline || !webrtc) {
        logError(QStringLiteral("webrtcbin is not installed"));
        return false;
    }
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(onDeepElementAdded), this);
    gst_bin_add(GST_BIN(pipeline), webrtc);

    const GstWebRTCBundlePolicy bundle = configuration.bundlePolicy == RTCBundlePolicy::MaxBundle
        ? GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE
        : configuration.bundlePolicy == RTCBundlePolicy::MaxCompat ? GST_WEBRTC_BUNDLE_POLICY_MAX_COMPAT
                                                                   : GST_WEBRTC_BUNDLE_POLICY_BALANCED;
    g_object_set(webrtc, "bundle-policy", bundle, "latency", guint(options.jitterBufferLatencyMs), nullptr);
    if (configuration.iceTransportPolicy == RTCIceTransportPolicy::Relay)
        g_object_set(webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
    if (!servers.stunServer().isEmpty())
        g_object_set(webrtc, "stun-server", servers.stunServer().toUtf8().constData(), nullptr);
    for (const QString& turn : servers.turnServers()) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
    }
    GstObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice) {
        logError(QStringLiteral("webrtcbin has no ICE agent"));
        return false;
    }
    // No UPnP port mapping: it would search the whole local network for gateways. Keep-alives that the
    // far end must answer: the agent then checks its consent every few seconds, and gives the path up
    // (failed) after 50 s without an answer, also while the far end sends no media at all.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        GObject* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            g_object_set(agent, "upnp", FALSE, nullptr);
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "keepalive-conncheck"))
                g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
            g_object_unref(agent);
        }
    }
    gboolean loopbackAdded = FALSE;
    if (options.loopbackOnly)
        g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &loopbackAdded);
    gst_object_unref(ice);
    if (options.loopbackOnly && !loopbackAdded) {
        logError(QStringLiteral("the ICE agent refused the loopback address"));
        return false;
    }

    // The playback branch waits for the received stream, which is linked straight into it. Its echo
    // probe is there from the start: the capture branch's echo canceller looks it up when it starts.
    probeName = QStringLiteral("corvane-echo-probe-%1").arg(quintptr(this), 0, 16);
    const QString probe
        = options.echoCancellation ? QStringLiteral("webrtcechoprobe name=%1 ! ").arg(probeName) : QString();
    // A far end that echoes sends what it plays: its speaker branch also leads out to its capture branch,
    // through a channel rather than a link, for a link would close a loop through webrtcbin.
    const QString playback = options.echoReceived
        ? QStringLiteral(
            "volume name=playgate ! tee name=playtee ! queue ! audioconvert ! audioresample ! %1 "
            "playtee. ! queue ! interaudiosink channel=%2 sync=false async=false")
              .arg(sinkDescription, probeName)
        : QStringLiteral("volume name=playgate ! %1audioconvert ! audioresample ! %2")
              .arg(probe, sinkDescription);
    speaker = parseBin(playback, true, QStringLiteral("playback branch"));
    if (!speaker)
        return false;
    gst_bin_add(GST_BIN(pipeline), speaker);
    playGate = gst_bin_get_by_name(GST_BIN(speaker), "playgate");
    playbackSink = gst_bin_get_by_name(GST_BIN(speaker), "playbacksink");
    if (GST_IS_BIN(playbackSink)) {
        // An automatic sink makes its device sink when it starts.
        g_signal_connect(playbackSink, "element-added",
            G_CALLBACK(+[](GstBin*, GstElement* element, gpointer) { setPlaybackDeadline(element); }),
            nullptr);
    } else if (playbackSink) {
        setPlaybackDeadline(playbackSink);
    }

    g_signal_connect(webrtc, "on-negotiation-needed", G_CALLBACK(onNegotiationNeededSignal), this);
    g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidateSignal), this);
    g_signal_connect(webrtc, "notify::signaling-state", G_CALLBACK(onStateNotify), this);
    g_signal_connect(webrtc, "notify::ice-connection-state", G_CALLBACK(onStateNotify), this);
    g_signal_connect(webrtc, "notify::connection-state", G_CALLBACK(onStateNotify), this);
    g_signal_connect(webrtc, "notify::ice-gathering-state", G_CALLBACK(onStateNotify), this);
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(onPadAdded), this);

    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, reinterpret_cast<GstBusSyncHandler>(onBusMessage), this, nullptr);
    gst_object_unref(bus);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        logError(QStringLiteral("the pipeline did not start"));
        return false;
    }
    return true;
}

void GstPeerConnection::Impl::teardown()
{
    if (session && sessionListener) {
        session->removeEngineListener(sessionListener);
        sessionListener = 0;
    }
    // The session and its device watcher are this thread's: the worker may be the last to let go of this.
    session.reset();
    if (localTrack) {
        localTrack->removeListener(localTrackListener);
        localTrack.reset();
    }
    {
        const std::lock_guard lock(handover->mutex);
        handover->open = false;
    }
    if (!pipeline)
        return;
    silenceWatch.reset();
    // The worker holds everything GStreamer's threads use until they have stopped.
    worker.post([kept = shared_from_this()]() { kept->stopPipeline(); });
}

// On the worker, after every reset queued before the close.
void GstPeerConnection::Impl::stopPipeline()
{
    sendDtlsCloseAlerts();
    // NULL stops every streaming thread and webrtcbin's own; after it no callback of ours can run.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    g_signal_handlers_disconnect_by_data(pipeline, this);
    if (webrtc)
        g_signal_handlers_disconnect_by_data(webrtc, this);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    for (GstElement* held : {playGate, playbackSink, captureDevice, mute}) {
        if (held)
            gst_object_unref(held);
    }
    if (captureOutput)
        gst_object_unref(captureOutput);
    gst_object_unref(pipeline);
    pipeline = webrtc = speaker = playGate = playbackSink = captureDevice = mute = nullptr;
    captureOutput = nullptr;
}

void GstPeerConnection::Impl::applyAudioSession()
{
    if (closed || !session)
        return;
    if (playGate)
        g_object_set(playGate, "mute", !session->audioFlows(), nullptr);
    applyMute();
    if (session->activation() != sessionActivation) {
        sessionActivation = session->activation();
        resetAudioDevices();
    }
    if (session->isSpeakerForced() && playbackSink) {
        // An automatic sink plays through the device sink it chose inside it.
        GstElement* device = playbackSink;
        if (GST_IS_BIN(playbackSink)) {
            GstIterator* sinks = gst_bin_iterate_sinks(GST_BIN(playbackSink));
            GValue item = G_VALUE_INIT;
            if (gst_iterator_next(sinks, &item) == GST_ITERATOR_OK)
                device = GST_ELEMENT(g_value_get_object(&item));
            if (!session->routeOutput(device))
                Logger::shared().warning(
                    QStringLiteral("GstPeerConnection:: the call cannot play to the speaker"));
            g_value_unset(&item);
            gst_iterator_free(sinks);
        } else if (!session->routeOutput(device)) {
            Logger::shared().warning(
                QStringLiteral("GstPeerConnection:: the call cannot play to the speaker"));
        }
    }
}

// The microphone is heard only while its track is enabled and the audio session lets sound flow.
void GstPeerConnection::Impl::applyMute()
{
    if (!mute)
        return;
    const bool flows = !session || session->audioFlows();
    g_object_set(mute, "mute", !(localTrack && localTrack->isEnabled() && flows), nullptr);
}

// Drops what the playback branch holds and reopens the microphone, clearing delay built up in the
// devices. The tracks and their enabled states are left alone. A muted microphone is not reopened: it
// holds nothing the far end hears, and the break in its stream would reach the far end's decoder as
// a click, which a muted call must never send.
void GstPeerConnection::Impl::resetAudioDevices()
{
    if (closed || !pipeline)
        return;
    Logger::shared().info(QStringLiteral("GstPeerConnection:: reopening the audio devices"));
    if (captureDevice && localTrack && localTrack->isEnabled()) {
        // Stopping a device may block like any sink: the worker reopens it, before it stops the pipeline.
        worker.post([kept = shared_from_this()]() {
            gst_element_set_state(kept->captureDevice, GST_STATE_NULL);
            if (!gst_element_sync_state_with_parent(kept->captureDevice))
                kept->post(
                    [](Impl& live) { live.fail(QStringLiteral("The microphone could not be opened")); });
        });
    }
    restartPlaybackAtNextBuffer();
}

// The speaker's next sound is marked as a new start: the sink places it by its own time again, not
// straight after what it played last, which drops the delay a playing device gathers against the clock.
// Nothing is flushed. A flush that meets the received stream's thread pushing its next buffer stops every
// element upstream for good (the jitter buffer, the transport's queue and source), with nothing left to
// read the far end's packets or answer its checks; and a sound server's sink flushed while it plays may
// never play again, its clock reading nonsense until it is started, and every sample until then dropped
// as late.
void GstPeerConnection::Impl::restartPlaybackAtNextBuffer()
{
    GstPad* playback = speaker ? gst_element_get_static_pad(speaker, "sink") : nullptr;
    if (playback && !playbackRestartPending.exchange(true))
        gst_pad_add_probe(playback, GST_PAD_PROBE_TYPE_BUFFER,
            reinterpret_cast<GstPadProbeCallback>(onPlaybackRestartDue), this, nullptr);
    if (playback)
        gst_object_unref(playback);
}

void GstPeerConnection::Impl::recalculateLatency()
{
    if (closed || !pipeline)
        return;
    if (!gst_bin_recalculate_latency(GST_BIN(pipeline)))
        logError(QStringLiteral("the pipeline's latency could not be recalculated"));
}

void GstPeerConnection::Impl::describe(
    const char* signal, const RTCMediaConstraints& constraints, SessionDescriptionHandler handler)
{
    const bool offer = g_str_equal(signal, "create-offer");
    if (!closed && offer && constraints.isTrue(QString::fromLatin1(kRTCMediaConstraintsIceRestart))) {
        // webrtcbin keeps the ICE credentials on an ICE-restart offer: it cannot restart ICE.
        QMetaObject::invokeMethod(
            thread,
            [handler = std::move(handler)]() {
                handler(
                    std::nullopt, engineError(Unsupported, QStringLiteral("ICE restart is not supported")));
            },
            Qt::QueuedConnection);
        return;
    }
    const char* field = offer ? "offer" : "answer";
    Operation operation = [handler = std::move(handler), field, offer](Impl*, PromiseResult result) {
        if (!result.replied)
            return handler(std::nullopt, closedError());
        const QString error = promiseError(result.reply.get());
        GstWebRTCSessionDescription* description = nullptr;
        if (error.isEmpty() && result.reply)
            gst_structure_get(
                result.reply.get(), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
        const DescriptionPtr owned(description);
        if (owned && owned->sdp && !offer)
            rejectAllButAudio(owned->sdp);
        if (const std::optional<RTCSessionDescription> converted = fromGst(owned.get()))
            return handler(converted, std::nullopt);
        if (!error.isEmpty())
            logError(QStringLiteral("creating the %1 failed: ").arg(QLatin1String(field)) + error);
        handler(std::nullopt,
            engineError(OperationFailed,
                error.isEmpty() ? QStringLiteral("The engine returned no session description") : error));
    };
    if (closed)
        return failOperationLater(std::move(operation));
    if (failure)
        return refuseLater(std::move(operation), failure->localizedDescription);
    if (offer
        && constraints.mandatory.value(QString::fromLatin1(kRTCMediaConstraintsOfferToReceiveAudio))
            == QLatin1String(kRTCMediaConstraintsValueTrue))
        ensureReceivingTransceiver();
    g_signal_emit_by_name(webrtc, signal, nullptr, beginOperation(std::move(operation)));
}

void GstPeerConnection::Impl::applyDescription(
    const char* signal, const RTCSessionDescription& description, ErrorHandler handler)
{
    const bool remote = g_str_equal(signal, "set-remote-description");
    const bool answer = description.type == RTCSdpType::Answer || description.type == RTCSdpType::PrAnswer;
    if (remote && answer && provisionalAnswer && !closed && !failure)
        return applyRemoteAnswer(description, std::move(handler));
    // webrtcbin has no provisional answers: early media's is applied as the answer, and the final
    // answer that follows only completes the negotiation.
    const bool provisional = remote && description.type == RTCSdpType::PrAnswer;
    Operation operation
        = [handler = std::move(handler), remote, provisional](Impl* live, PromiseResult result) {
              if (live && remote)
                  live->remoteDescriptionSettled();
              if (!result.replied)
                  return handler(closedError());
              const QString error = promiseError(result.reply.get());
              if (!error.isEmpty() && live && provisional)
                  live->provisionalAnswer.reset();
              if (!error.isEmpty()) {
                  logError((remote ? QStringLiteral("the remote description was refused: ")
                                   : QStringLiteral("the local description was refused: "))
                      + error);
                  return handler(engineError(OperationFailed, error));
              }
              handler(std::nullopt);
          };
    if (closed)
        return failOperationLater(std::move(operation));
    if (failure)
        return refuseLater(std::move(operation), failure->localizedDescription);
    QString refusal;
    RTCSessionDescription applied = description;
    if (provisional)
        applied.type = RTCSdpType::Answer;
    DescriptionPtr gstDescription = toGst(applied, &refusal);
    if (!gstDescription)
        return refuseLater(std::move(operation), refusal);
    if (remote) {
        ++remoteDescriptionsInFlight;
        latestAnswer.reset();
    }
    if (provisional)
        provisionalAnswer = description.sdp;
    g_signal_emit_by_name(webrtc, signal, gstDescription.get(), beginOperation(std::move(operation)));
}

// An answer after the provisional one of early media: webrtcbin already has its media, so the final
// answer completes the negotiation without being applied again, and a further provisional one
// changes nothing. One with other media than the first is logged: the first stays.
void GstPeerConnection::Impl::applyRemoteAnswer(
    const RTCSessionDescription& description, ErrorHandler handler)
{
    const bool final = description.type == RTCSdpType::Answer;
    const QString sdp = description.sdp.trimmed();
    if (!sdp.isEmpty() && sdp != provisionalAnswer->trimmed()) {
        Logger::shared().warning(
            QStringLiteral("GstPeerConnection:: the %1 answer differs from the provisional answer of early "
                           "media, which stays applied")
                .arg(final ? QStringLiteral("final") : QStringLiteral("further provisional")));
        QString refusal;
        if (DescriptionPtr parsed = toGst(description, &refusal))
            latestAnswer = std::move(parsed);
    } else if (!sdp.isEmpty()) {
        latestAnswer.reset();
    }
    followNegotiatedSending();
    if (final) {
        provisionalAnswer.reset();
        onSignalingState(RTCSignalingState::Stable);
    }
    completeLater(std::move(handler), std::nullopt);
}

// Candidates go to webrtcbin only against a remote description that is there.
std::optional<RTCError> GstPeerConnection::Impl::addCandidate(int mline, const QString& line)
{
    if (closed)
        return closedError();
    const DescriptionPtr remote = descriptionProperty(webrtc, "remote-description");
    if (!remote)
        return engineError(
            InvalidArgument, QStringLiteral("No remote description to add the ICE candidate to"));
    if (guint(mline) >= gst_sdp_message_medias_len(remote->sdp))
        return engineError(
            InvalidArgument, QStringLiteral("The ICE candidate names no media section of the description"));
    g_signal_emit_by_name(webrtc, "add-ice-candidate", guint(mline), line.toUtf8().constData());
    return std::nullopt;
}

// The candidates held while remote descriptions were applied follow the last of them, in order.
void GstPeerConnection::Impl::remoteDescriptionSettled()
{
    if (remoteDescriptionsInFlight > 0)
        --remoteDescriptionsInFlight;
    if (remoteDescriptionsInFlight > 0)
        return;
    const QList<HeldCandidate> held = std::exchange(heldCandidates, {});
    for (const HeldCandidate& candidate : held)
        completeLater(candidate.handler, addCandidate(candidate.mline, candidate.line));
}

void GstPeerConnection::Impl::ensureReceivingTransceiver()
{
    for (const std::shared_ptr<GstRtpTransceiver>& transceiver : std::as_const(transceivers)) {
        if (transceiver->mediaType() == RTCRtpMediaType::Audio)
            return;
    }
    GstCaps* caps = gst_caps_from_string(GstRtpTransceiver::preferenceCaps({}).toUtf8().constData());
    GstWebRTCRTPTransceiver* created = nullptr;
    g_signal_emit_by_name(
        webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &created);
    gst_caps_unref(caps);
    if (created) {
        transceivers.append(std::make_shared<GstRtpTransceiver>(created, nullptr));
        gst_object_unref(created);
    }
}

// The encoder is linked only once the answer has picked the codec: a linked encoder would narrow
// every later offer to its own codec.
void GstPeerConnection::Impl::linkEncoderWhenNegotiated()
{
    if (closed || encoderLinked || !sendTransceiver || !captureOutput)
        return;
    const DescriptionPtr local = descriptionProperty(webrtc, "current-local-description");
    const DescriptionPtr remote = descriptionProperty(webrtc, "current-remote-description");
    const GstWebRTCSessionDescription* answer = local && local->type == GST_WEBRTC_SDP_TYPE_ANSWER
        ? local.get()
        : remote && remote->type == GST_WEBRTC_SDP_TYPE_ANSWER ? remote.get()
                                                               : nullptr;
    guint mline = G_MAXUINT;
    g_object_get(sendTransceiver->gst(), "mlineindex", &mline, nullptr);
    if (!answer || mline >= gst_sdp_message_medias_len(answer->sdp))
        return;
    const GstSDPMedia* media = gst_sdp_message_get_media(answer->sdp, mline);
    if (gst_sdp_media_get_port(media) == 0 || gst_sdp_media_formats_len(media) == 0)
        return;
    const int payloadType = QString::fromUtf8(gst_sdp_media_get_format(media, 0)).toInt();
    GstCaps* caps = gst_sdp_media_get_caps_from_media(media, payloadType);
    const QString encodingName = caps
        ? QString::fromUtf8(gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name"))
        : QString();
    if (caps)
        gst_caps_unref(caps);
    const std::optional<GstAudioCodec> codec = GstAudioCodec::byEncodingName(encodingName);
    if (!codec)
        return;

    // Runs on the capture thread; packets of 20 ms, the usual size, half the packet rate of 10 ms ones.
    const QString description = QStringLiteral("%1 pt=%2 min-ptime=20000000 max-ptime=20000000")
                                    .arg(codec->sendBranch)
                                    .arg(payloadType);
    GstElement* encoder = parseBin(description, true, QStringLiteral("encoder"));
    if (!encoder)
        return;
    gst_bin_add(GST_BIN(pipeline), encoder);
    GstPad* webrtcSink = sinkPadOf(webrtc, sendTransceiver->gst());
    GstPad* encoderSrc = gst_element_get_static_pad(encoder, "src");
    GstPad* encoderSink = gst_element_get_static_pad(encoder, "sink");
    // The capture branch is running: it is joined last, with a plain link between two pads that exist.
    const bool linked = webrtcSink && gst_pad_link_maybe_ghosting(encoderSrc, webrtcSink)
        && gst_element_sync_state_with_parent(encoder)
        && gst_pad_link(captureOutput, encoderSink) == GST_PAD_LINK_OK;
    for (GstPad* pad : {webrtcSink, encoderSrc, encoderSink}) {
        if (pad)
            gst_object_unref(pad);
    }
    encoderLinked = linked;
    if (!linked)
        logError(QStringLiteral("the encoder could not be linked to webrtcbin"));
}

void GstPeerConnection::Impl::onSignalingState(RTCSignalingState state)
{
    if (closed)
        return;
    if (state == RTCSignalingState::Stable) {
        linkEncoderWhenNegotiated();
        followNegotiatedSending();
    }
    // Stable for webrtcbin, which took the provisional answer as final; not yet for the call.
    if (state == RTCSignalingState::Stable && provisionalAnswer)
        state = RTCSignalingState::HaveRemotePrAnswer;
    if (state == signalingState)
        return;
    signalingState = state;
    deliver([state](RTCPeerConnectionDelegate& target, RTCPeerConnection& connection) {
        target.didChangeSignalingState(connection, state);
    });
}

// webrtcbin goes from checking straight to completed, and its completed is the only connected state it
// has: it is reported as connected. A loss then reads connected -> disconnected and the way back
// disconnected -> connected, the transitions a call's supervision acts on.
void GstPeerConnection::Impl::onTransportIceState(RTCIceConnectionState state)
{
    if (state == RTCIceConnectionState::Completed)
        state = RTCIceConnectionState::Connected;
    if (closed)
        return;
    transportIceState = state;
    watchSilence();
    publishStates();
}

void GstPeerConnection::Impl::onTransportConnectionState(RTCPeerConnectionState state)
{
    if (closed)
        return;
    transportConnectionState = state;
    publishStates();
}

void GstPeerConnection::Impl::followNegotiatedSending()
{
    const DescriptionPtr local = descriptionProperty(webrtc, "current-local-description");
    const DescriptionPtr current = descriptionProperty(webrtc, "current-remote-description");
    const GstWebRTCSessionDescription* remote = latestAnswer ? latestAnswer.get() : current.get();
    const bool sends = farEndSendsAudio(local ? local->sdp : nullptr, remote ? remote->sdp : nullptr);
    if (sends == farEndSends)
        return;
    if (!sends)
        Logger::shared().info(QStringLiteral(
            "GstPeerConnection:: the far end is not meant to send: its silence says nothing of the path"));
    else if (farEndSends.has_value())
        Logger::shared().info(
            QStringLiteral("GstPeerConnection:: the far end is meant to send again: its silence is watched "
                           "from now"));
    farEndSends = sends;
    watchSilence();
    publishStates();
}

// A browser calls its path disconnected after a few seconds without a reply to its consent checks, and
// failed once consent has run out. webrtcbin's ICE agent checks consent only with its keep-alive checks
// (see build()), gives the path up only after 50 s without a reply, and tells nothing of the replies
// in between: a far end that goes away without a word (a media server's crash, a NAT that forgot the
// binding, a path broken on the way in) leaves the transport connected that long. The watch reads what
// comes in instead.
void GstPeerConnection::Impl::watchSilence()
{
    const bool watched = transportIceState == RTCIceConnectionState::Connected && farEndSends.value_or(false);
    if (!watched || silence == Silence::expired) {
        silenceWatch.reset();
        if (silence != Silence::expired)
            silence = Silence::none;
        return;
    }
    if (silenceWatch)
        return;
    watchedSinceUs = g_get_monotonic_time();
    silenceWatch = std::make_unique<QTimer>();
    silenceWatch->setInterval(std::clamp(options.silenceDisconnectMs / 10, 20, 500));
    // The check may tell the delegate, which may let the connection go: it is held until the check ends.
    QObject::connect(silenceWatch.get(), &QTimer::timeout, silenceWatch.get(), [weak = self]() {
        if (const std::shared_ptr<GstPeerConnection> strong = weak.lock())
            strong->d->checkSilence();
    });
    silenceWatch->start();
}

// RTCP spreads a member's reports at random over half to one and a half times its interval, 5 s for
// audio, the watch's own time: a far end whose audio stopped (silence suppression, a hold of its own
// that left the direction as it was) reports up to 7.5 s apart, and is judged dead only once its next
// report is overdue. Right after its audio stopped that is also how long a path that broke just after a
// report takes to read disconnected: the two look the same until the report is due.
void GstPeerConnection::Impl::checkSilence()
{
    constexpr gint64 kReportLatenessMs = 500; // how much later a report may come and be seen
    const gint64 nowUs = g_get_monotonic_time();
    const gint64 mediaUs = lastMediaUs.load(std::memory_order_relaxed);
    const gint64 reportUs = lastReportUs.load(std::memory_order_relaxed);
    const auto quietMs
        = [nowUs, this](gint64 heardUs) { return (nowUs - std::max(heardUs, watchedSinceUs)) / 1000; };
    const gint64 silentMs = quietMs(std::max(mediaUs, reportUs));
    const bool reportsOnTime
        = (nowUs - reportUs) / 1000 < gint64(options.silenceDisconnectMs) * 3 / 2 + kReportLatenessMs;
    const Silence now = silentMs >= options.silenceFailMs           ? Silence::expired
        : silentMs >= options.silenceDisconnectMs && !reportsOnTime ? Silence::lost
        : quietMs(mediaUs) >= options.silenceDisconnectMs           ? Silence::reporting
                                                                    : Silence::none;
    if (now == silence)
        return;
    const Silence was = std::exchange(silence, now);
    switch (now) {
    case Silence::none:
    case Silence::reporting:
        if (was == Silence::lost)
            Logger::shared().info(QStringLiteral("GstPeerConnection:: the far end is heard again"));
        else if (now == Silence::reporting)
            Logger::shared().info(
                QStringLiteral("GstPeerConnection:: the far end has sent no media for %1 s, but its RTCP "
                               "reports come on time: the path reads connected")
                    .arg(seconds1(options.silenceDisconnectMs)));
        break;
    case Silence::lost:
        Logger::shared().warning(
            QStringLiteral("GstPeerConnection:: nothing has come from the far end for %1 s: the path reads "
                           "disconnected")
                .arg(seconds1(options.silenceDisconnectMs)));
        break;
    case Silence::expired:
        logError(QStringLiteral("nothing has come from the far end for %1 s: the path has failed")
                     .arg(seconds1(options.silenceFailMs)));
        // Stopped, not deleted: this runs in the watch's own timeout.
        silenceWatch->stop();
        break;
    }
    publishStates();
}

RTCIceConnectionState GstPeerConnection::Impl::visibleIceState() const
{
    if (silence == Silence::expired)
        return RTCIceConnectionState::Failed;
    if (silence == Silence::lost && transportIceState == RTCIceConnectionState::Connected)
        return RTCIceConnectionState::Disconnected;
    return transportIceState;
}

RTCPeerConnectionState GstPeerConnection::Impl::visibleConnectionState() const
{
    if (silence == Silence::expired)
        return RTCPeerConnectionState::Failed;
    if (silence == Silence::lost && transportConnectionState == RTCPeerConnectionState::Connected)
        return RTCPeerConnectionState::Disconnected;
    return transportConnectionState;
}

void GstPeerConnection::Impl::publishStates()
{
    if (closed)
        return;
    if (const RTCIceConnectionState ice = visibleIceState(); ice != iceConnectionState) {
        iceConnectionState = ice;
        deliver([ice](RTCPeerConnectionDelegate& target, RTCPeerConnection& connection) {
            target.didChangeIceConnectionState(connection, ice);
        });
    }
    // Failed is for good: webrtcbin may still go on to connect ICE over a broken pipeline.
    const RTCPeerConnectionState state = visibleConnectionState();
    if (state == connectionState || connectionState == RTCPeerConnectionState::Failed)
        return;
    connectionState = state;
    deliver([state](RTCPeerConnectionDelegate& target, RTCPeerConnection& connection) {
        target.didChangeConnectionState(connection, state);
    });
}

// A browser that closes its connection sends a DTLS close alert, and a far end that hears of the end
// from nothing else learns it at once instead of from its own checks. webrtcbin sends none when its
// pipeline stops; its DTLS encoder sends one when its stream ends. The alert leaves on the encoder's
// own thread within a millisecond or so, and the pipeline must not stop before the transport's sink
// has sent it: a sink that stops drops what it is handed.
void GstPeerConnection::Impl::sendDtlsCloseAlerts()
{
    if (!pipeline || GST_STATE(pipeline) != GST_STATE_PLAYING)
        return;
    struct Farewell {
        std::mutex mutex;
        std::condition_variable sent;
        int waiting = 0;
    };
    const auto farewell = std::make_shared<Farewell>();
    for (GstElement* encoder : elementsMadeBy(pipeline, "dtlsenc")) {
        const GParamSpec* spec
            = g_object_class_find_property(G_OBJECT_GET_CLASS(encoder), "connection-state");
        int state = 0;
        if (spec)
            g_object_get(encoder, "connection-state", &state, nullptr);
        if (spec && enumNick(spec->value_type, state) == QLatin1String("connected"))
            ++farewell->waiting;
        gst_object_unref(encoder);
    }
    if (farewell->waiting == 0)
        return;
    // Where each transport's packets leave; a DTLS record starts with a byte from 20 to 63, which audio
    // and RTCP packets never do.
    QList<std::pair<GstPad*, gulong>> probes;
    for (GstElement* sink : elementsMadeBy(pipeline, "nicesink")) {
        GstPad* input = gst_element_get_static_pad(sink, "sink");
        const gulong probe = gst_pad_add_probe(
            input, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                guint8 first = 0;
                if (gst_buffer_extract(GST_PAD_PROBE_INFO_BUFFER(info), 0, &first, 1) == 1 && first >= 20
                    && first <= 63) {
                    Farewell& farewell = **static_cast<std::shared_ptr<Farewell>*>(data);
                    const std::lock_guard lock(farewell.mutex);
                    --farewell.waiting;
                    farewell.sent.notify_all();
                }
                return GST_PAD_PROBE_OK;
            },
            new std::shared_ptr<Farewell>(farewell),
            [](gpointer data) { delete static_cast<std::shared_ptr<Farewell>*>(data); });
        probes.append({input, probe});
        gst_object_unref(sink);
    }
    for (GstElement* encoder : elementsMadeBy(pipeline, "dtlsenc")) {
        GstPad* input = gst_element_get_static_pad(encoder, "sink");
        gst_pad_send_event(input, gst_event_new_eos());
        gst_object_unref(input);
        gst_object_unref(encoder);
    }
    bool handedOver = false;
    {
        std::unique_lock lock(farewell->mutex);
        handedOver = farewell->sent.wait_for(
            lock, std::chrono::milliseconds(250), [&farewell] { return farewell->waiting <= 0; });
    }
    if (!handedOver)
        Logger::shared().warning(
            QStringLiteral("GstPeerConnection:: the DTLS close alert did not go out in time"));
    for (const auto& [pad, probe] : std::as_const(probes)) {
        gst_pad_remove_probe(pad, probe);
        // A sink holds its pad's stream lock from the probe until the packet is sent. A sink that has not
        // had the alert in time may be stuck: it is not waited for.
        if (handedOver) {
            GST_PAD_STREAM_LOCK(pad);
            GST_PAD_STREAM_UNLOCK(pad);
        }
        gst_object_unref(pad);
    }
}

void GstPeerConnection::Impl::onCandidate(int mline, const QString& line)
{
    RTCIceCandidate candidate;
    candidate.sdp = line.startsWith(QLatin1String("a=")) ? line.mid(2) : line;
    candidate.sdpMLineIndex = mline;
    const DescriptionPtr local = descriptionProperty(webrtc, "local-description");
    // webrtcbin gathers for the sections an answer rejected too; nobody is to use those.
    if (local && guint(mline) < gst_sdp_message_medias_len(local->sdp)
        && gst_sdp_media_get_port(gst_sdp_message_get_media(local->sdp, mline)) == 0)
        return;
    const QString mid = attributeOfMedia(local.get(), mline, "mid");
    if (!mid.isEmpty())
        candidate.sdpMid = mid;
    candidate.serverUrl = servers.serverUrlForCandidate(candidate.sdp);
    deliver([candidate](RTCPeerConnectionDelegate& target, RTCPeerConnection& connection) {
        target.didGenerateIceCandidate(connection, candidate);
    });
}

void GstPeerConnection::Impl::onRemoteStream(int mline, const RTCRtpCodecCapability& codec)
{
    receiveCodec = codec;
    const DescriptionPtr remote = descriptionProperty(webrtc, "remote-description");
    const QStringList msid = attributeOfMedia(remote.get(), mline, "msid").split(u' ', Qt::SkipEmptyParts);
    const QString streamId = msid.value(0, QStringLiteral("remote-stream-%1").arg(mline));
    remoteTrackId = msid.value(1, QStringLiteral("remote-audio-%1").arg(mline));
    auto stream = std::make_shared<RTCMediaStream>(streamId);
    stream->addAudioTrack(std::make_shared<GstAudioTrack>(remoteTrackId, nullptr));
    deliver([stream](RTCPeerConnectionDelegate& target, RTCPeerConnection& connection) {
        target.didAddStream(connection, stream);
    });
}

void GstPeerConnection::Impl::onDeepElementAdded(GstBin*, GstBin*, GstElement* element, Impl* d)
{
    sendWithoutHold(element);
    // What the ICE transport hands on is what came from the far end.
    if (isMadeBy(element, "nicesrc")) {
        GstPad* output = gst_element_get_static_pad(element, "src");
        gst_pad_add_probe(output, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            reinterpret_cast<GstPadProbeCallback>(onReceived), d, nullptr);
        gst_object_unref(output);
    }
}

GstPadProbeReturn GstPeerConnection::Impl::onReceived(GstPad*, GstPadProbeInfo* info, Impl* d)
{
    struct Kinds {
        bool reports = false;
        bool media = false;
    } kinds;
    const auto sort = [](GstBuffer** buffer, guint, gpointer data) -> gboolean {
        (isRtcpReport(*buffer) ? static_cast<Kinds*>(data)->reports : static_cast<Kinds*>(data)->media)
            = true;
        return TRUE;
    };
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        sort(&buffer, 0, &kinds);
    } else {
        gst_buffer_list_foreach(GST_PAD_PROBE_INFO_BUFFER_LIST(info), sort, &kinds);
    }
    const gint64 now = g_get_monotonic_time();
    if (kinds.reports)
        d->lastReportUs.store(now, std::memory_order_relaxed);
    if (kinds.media)
        d->lastMediaUs.store(now, std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

// The received stream's thread, with its next buffer for the playback.
GstPadProbeReturn GstPeerConnection::Impl::onPlaybackRestartDue(GstPad*, GstPadProbeInfo* info, Impl* d)
{
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    d->playbackRestartPending = false;
    return GST_PAD_PROBE_REMOVE;
}

void GstPeerConnection::Impl::onNegotiationNeededSignal(GstElement*, Impl* d)
{
    d->post([](Impl& live) {
        live.deliver([](RTCPeerConnectionDelegate& target, RTCPeerConnection& connection) {
            target.shouldNegotiate(connection);
        });
    });
}

void GstPeerConnection::Impl::onIceCandidateSignal(GstElement*, guint mline, gchar* candidate, Impl* d)
{
    d->post([mline, line = QString::fromUtf8(candidate)](Impl& live) {
        if (!live.closed)
            live.onCandidate(int(mline), line);
    });
}

void GstPeerConnection::Impl::onStateNotify(GstElement* webrtc, GParamSpec* spec, Impl* d)
{
    GObject* object = G_OBJECT(webrtc);
    const char* property = g_param_spec_get_name(spec);
    if (g_str_equal(property, "signaling-state")) {
        const RTCSignalingState state
            = enumProperty(object, property, kSignalingStates, RTCSignalingState::Stable);
        d->post([state](Impl& live) { live.onSignalingState(state); });
    } else if (g_str_equal(property, "ice-connection-state")) {
        const RTCIceConnectionState state
            = enumProperty(object, property, kIceConnectionStates, RTCIceConnectionState::New);
        d->post([state](Impl& live) { live.onTransportIceState(state); });
    } else if (g_str_equal(property, "connection-state")) {
        const RTCPeerConnectionState state
            = enumProperty(object, property, kPeerConnectionStates, RTCPeerConnectionState::New);
        d->post([state](Impl& live) { live.onTransportConnectionState(state); });
    } else if (g_str_equal(property, "ice-gathering-state")) {
        const RTCIceGatheringState state
            = enumProperty(object, property, kIceGatheringStates, RTCIceGatheringState::New);
        d->post([state](Impl& live) {
            if (live.closed || state == live.iceGatheringState)
                return;
            live.iceGatheringState = state;
            live.deliver([state](RTCPeerConnectionDelegate& target, RTCPeerConnection& connection) {
                target.didChangeIceGatheringState(connection, state);
            });
        });
    }
}

// A received stream must be linked on its streaming thread, before its first buffer is pushed.
void GstPeerConnection::Impl::onPadAdded(GstElement*, GstPad* pad, Impl* d)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    const std::optional<RTCRtpCodecCapability> codec = d->linkReceiveBranch(pad);
    if (!codec)
        return;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    guint mline = 0;
    if (transceiver) {
        g_object_get(transceiver, "mlineindex", &mline, nullptr);
        gst_object_unref(transceiver);
    }
    d->post([mline, codec = *codec](Impl& live) {
        if (!live.closed)
            live.onRemoteStream(int(mline), codec);
    });
}

std::optional<RTCRtpCodecCapability> GstPeerConnection::Impl::linkReceiveBranch(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    const QString encodingName = QString::fromUtf8(gst_structure_get_string(structure, "encoding-name"));
    int payloadType = -1;
    gst_structure_get_int(structure, "payload", &payloadType);
    gst_caps_unref(caps);
    const std::optional<GstAudioCodec> codec = GstAudioCodec::byEncodingName(encodingName);
    // The call plays one stream, decoded straight into the playback branch (the jitter buffer's own
    // thread carries it). A second stream, or one this engine cannot decode, is drained into nothing.
    const bool plays = codec && !receiveLinked;
    const QString description = plays
        ? QStringLiteral(
            "%1 ! audioconvert ! audioresample ! %2 ! level name=receivelevel interval=100000000")
              .arg(codec->receiveBranch, processingCaps())
        : QStringLiteral("fakesink");
    GstElement* branch = parseBin(description, true, QStringLiteral("receive branch"));
    if (!branch)
        return std::nullopt;
    gst_bin_add(GST_BIN(pipeline), branch);
    bool linked = true;
    if (plays) {
        GstPad* branchSrc = gst_element_get_static_pad(branch, "src");
        GstPad* speakerSink = gst_element_get_static_pad(speaker, "sink");
        linked = speakerSink && gst_pad_link(branchSrc, speakerSink) == GST_PAD_LINK_OK;
        gst_object_unref(branchSrc);
        if (speakerSink)
            gst_object_unref(speakerSink);
    }
    gst_element_sync_state_with_parent(branch);
    GstPad* branchSink = gst_element_get_static_pad(branch, "sink");
    linked = linked && gst_pad_link(pad, branchSink) == GST_PAD_LINK_OK;
    gst_object_unref(branchSink);
    if (!linked)
        logError(QStringLiteral("the received %1 stream could not be linked").arg(encodingName));
    if (!linked || !plays)
        return std::nullopt;
    receiveLinked = true;
    // The sink was given its latency before this branch existed; the jitter buffer's must be added, or
    // late packets are dropped as silence instead of being waited for.
    post([](Impl& live) { live.recalculateLatency(); });
    RTCRtpCodecCapability received = codec->capability();
    if (payloadType >= 0)
        received.preferredPayloadType = payloadType;
    return received;
}

GstBusSyncReply GstPeerConnection::Impl::onBusMessage(GstBus*, GstMessage* message, Impl* d)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_LATENCY) {
        // An element's latency changed (a jitter buffer's, a device's): the sinks must follow.
        d->post([](Impl& live) { live.recalculateLatency(); });
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
        const GstStructure* structure = gst_message_get_structure(message);
        if (structure && gst_structure_has_name(structure, "level")) {
            const GValue* rms = gst_structure_get_value(structure, "rms");
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            const GValueArray* channels
                = rms ? static_cast<const GValueArray*>(g_value_get_boxed(rms)) : nullptr;
            const double decibels = channels && channels->n_values > 0
                ? g_value_get_double(g_value_array_get_nth(const_cast<GValueArray*>(channels), 0))
                : -200.0;
            G_GNUC_END_IGNORE_DEPRECATIONS
            if (g_str_equal(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), "sendlevel")) {
                d->sendLevelDb = decibels;
                d->sendLevelSeen = true;
            } else {
                d->receiveLevelDb = decibels;
                d->receiveLevelSeen = true;
            }
        }
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR
        || GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
        const bool isError = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
        GError* error = nullptr;
        gchar* debug = nullptr;
        if (isError)
            gst_message_parse_error(message, &error, &debug);
        else
            gst_message_parse_warning(message, &error, &debug);
        const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
        const QString details = debug ? QStringLiteral(" (%1)").arg(QString::fromUtf8(debug)) : QString();
        g_clear_error(&error);
        g_free(debug);
        const QString line
            = QStringLiteral("pipeline %1 from %2: %3%4")
                  .arg(isError ? QStringLiteral("error") : QStringLiteral("warning"),
                      QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))), text, details);
        if (!isError) {
            Logger::shared().warning(QStringLiteral("GstPeerConnection:: ") + line);
        } else {
            logError(line);
            // A broken pipeline carries no media any more: the connection has failed.
            const QString reason = hasAncestorNamed(GST_MESSAGE_SRC(message), kMicrophoneBin)
                ? QStringLiteral("The microphone could not be opened: ") + text
                : QStringLiteral("The media pipeline failed: ") + text;
            d->post([reason](Impl& live) { live.fail(reason); });
        }
    }
    // Nothing reads the bus otherwise; a dropped message is ours to release.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

GstPeerConnection::GstPeerConnection()
    : d(std::make_shared<Impl>())
{
    d->owner = this;
}

QStringList GstPeerConnection::elementNames(const GstEngineOptions& options)
{
    QStringList names {QStringLiteral("webrtcbin"), QStringLiteral("rtpbin"), QStringLiteral("nicesrc"),
        QStringLiteral("nicesink"), QStringLiteral("dtlssrtpenc"), QStringLiteral("dtlssrtpdec"),
        QStringLiteral("srtpenc"), QStringLiteral("srtpdec"), QStringLiteral("volume"),
        QStringLiteral("level"), QStringLiteral("tee"), QStringLiteral("capsfilter"),
        QStringLiteral("audioconvert"), QStringLiteral("audioresample")};
    if (options.echoCancellation)
        names << QStringLiteral("webrtcdsp") << QStringLiteral("webrtcechoprobe");
    if (options.echoReceived)
        names << QStringLiteral("queue") << QStringLiteral("audiomixer") << QStringLiteral("interaudiosrc")
              << QStringLiteral("interaudiosink");
    switch (options.audioInput) {
    case GstEngineOptions::AudioInput::Microphone:
        // The description's first element: its source.
        names << options.microphone.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        break;
    case GstEngineOptions::AudioInput::TestTone:
    case GstEngineOptions::AudioInput::Silence:
        names << QStringLiteral("audiotestsrc");
        break;
    }
    names << (options.audioOutput == GstEngineOptions::AudioOutput::Speaker ? QStringLiteral("autoaudiosink")
                                                                            : QStringLiteral("fakesink"));
    for (const GstAudioCodec& codec : GstAudioCodec::all())
        names += codec.elements;
    names.removeDuplicates();
    return names;
}

std::shared_ptr<GstPeerConnection> GstPeerConnection::create(const GstEngineOptions& options,
    std::shared_ptr<GstAudioSession> session, const RTCConfiguration& configuration,
    const RTCMediaConstraints&, std::weak_ptr<RTCPeerConnectionDelegate> delegate)
{
    std::shared_ptr<GstPeerConnection> connection(new GstPeerConnection());
    Impl& d = *connection->d;
    d.self = connection;
    d.thread = QAbstractEventDispatcher::instance(QThread::currentThread());
    Q_ASSERT_X(d.thread, "GstPeerConnection", "peer connections need a thread with an event loop");
    d.options = options;
    d.configuration = configuration;
    d.servers = GstIceServers(configuration.iceServers);
    d.delegate = std::move(delegate);
    d.session = std::move(session);
    const QString sink = !options.playbackSink.isEmpty()
        ? options.playbackSink + QStringLiteral(" name=playbacksink")
        : options.audioOutput == GstEngineOptions::AudioOutput::Speaker
        ? QStringLiteral("autoaudiosink name=playbacksink")
        : QStringLiteral("fakesink name=playbacksink sync=true async=false");
    if (!d.build(sink)) {
        d.closed = true;
        d.teardown();
        d.connectionState = RTCPeerConnectionState::Failed;
        return connection;
    }
    if (d.session) {
        d.sessionActivation = d.session->activation();
        d.sessionListener = d.session->addEngineListener([weak = d.self]() {
            if (const std::shared_ptr<GstPeerConnection> strong = weak.lock())
                strong->d->applyAudioSession();
        });
        d.applyAudioSession();
    }
    return connection;
}

GstPeerConnection::~GstPeerConnection()
{
    close();
}

void GstPeerConnection::setDelegate(std::weak_ptr<RTCPeerConnectionDelegate> delegate)
{
    d->delegate = std::move(delegate);
}

std::shared_ptr<RTCPeerConnectionDelegate> GstPeerConnection::delegate() const
{
    return d->delegate.lock();
}

void GstPeerConnection::offerForConstraints(
    const RTCMediaConstraints& constraints, SessionDescriptionHandler completionHandler)
{
    d->describe("create-offer", constraints, std::move(completionHandler));
}

void GstPeerConnection::answerForConstraints(
    const RTCMediaConstraints& constraints, SessionDescriptionHandler completionHandler)
{
    d->describe("create-answer", constraints, std::move(completionHandler));
}

void GstPeerConnection::setLocalDescription(
    const RTCSessionDescription& description, ErrorHandler completionHandler)
{
    d->applyDescription("set-local-description", description, std::move(completionHandler));
}

void GstPeerConnection::setRemoteDescription(
    const RTCSessionDescription& description, ErrorHandler completionHandler)
{
    d->applyDescription("set-remote-description", description, std::move(completionHandler));
}

std::optional<RTCSessionDescription> GstPeerConnection::localDescription() const
{
    if (d->closed || !d->webrtc)
        return std::nullopt;
    return fromGst(descriptionProperty(d->webrtc, "local-description").get());
}

std::optional<RTCSessionDescription> GstPeerConnection::remoteDescription() const
{
    if (d->closed || !d->webrtc)
        return std::nullopt;
    return fromGst(descriptionProperty(d->webrtc, "remote-description").get());
}

void GstPeerConnection::addIceCandidate(const RTCIceCandidate& candidate, ErrorHandler completionHandler)
{
    QString line = candidate.sdp.trimmed();
    if (line.startsWith(QLatin1String("a=")))
        line = line.mid(2);
    std::optional<RTCError> error;
    if (d->closed)
        error = closedError();
    else if (!isUsableIceCandidateLine(line) || candidate.sdpMLineIndex < 0)
        error = engineError(InvalidArgument, QStringLiteral("The ICE candidate could not be parsed"));
    else if (d->remoteDescriptionsInFlight > 0)
        return d->heldCandidates.append({candidate.sdpMLineIndex, line, std::move(completionHandler)});
    else
        error = d->addCandidate(candidate.sdpMLineIndex, line);
    d->completeLater(std::move(completionHandler), error);
}

std::shared_ptr<RTCRtpSender> GstPeerConnection::addTrack(
    std::shared_ptr<RTCMediaStreamTrack> track, const QStringList&)
{
    auto audioTrack = std::dynamic_pointer_cast<GstAudioTrack>(track);
    if (d->closed || !audioTrack || d->localTrack)
        return nullptr;

    GstCaps* caps = gst_caps_from_string(GstRtpTransceiver::preferenceCaps({}).toUtf8().constData());
    GstWebRTCRTPTransceiver* created = nullptr;
    g_signal_emit_by_name(
        d->webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, caps, &created);
    gst_caps_unref(caps);
    if (!created)
        return nullptr;
    auto sender = std::make_shared<GstRtpSender>(track);
    d->sendTransceiver = std::make_shared<GstRtpTransceiver>(created, sender);
    gst_object_unref(created);
    d->transceivers.append(d->sendTransceiver);

    const auto testSource = [](const QString& wave) {
        return QStringLiteral(
            "audiotestsrc is-live=true samplesperbuffer=%1 %2 ! audio/x-raw,rate=%3,channels=1")
            .arg(QString::number(kBlockSamples), wave, QString::number(kProcessingRate));
    };
    QString source;
    switch (d->options.audioInput) {
    case GstEngineOptions::AudioInput::Microphone:
        source = d->options.microphone;
        break;
    case GstEngineOptions::AudioInput::TestTone:
        source = testSource(QStringLiteral("wave=sine freq=%1").arg(d->options.toneFrequency));
        break;
    case GstEngineOptions::AudioInput::Silence:
        source = testSource(QStringLiteral("wave=silence"));
        break;
    }
    const QString input
        = QStringLiteral("%1 ! audioconvert ! audioresample ! %2").arg(source, processingCaps());
    const QString send = QStringLiteral("volume name=mute ! level name=sendlevel interval=100000000 ! tee "
                                        "name=sendtee allow-not-linked=true");
    const QString capture = d->options.echoReceived
        ? QStringLiteral("audiomixer name=echomix ! %1 ! %2 %3 ! echomix. interaudiosrc channel=%4 ! "
                         "audioconvert ! audioresample ! %1 ! echomix.")
              .arg(processingCaps(), send, input, d->probeName)
        : d->options.echoCancellation
        ? QStringLiteral("%1 ! webrtcdsp probe=%2 ! %3").arg(input, d->probeName, send)
        : QStringLiteral("%1 ! %2").arg(input, send);
    GstElement* branch = parseBin(capture, false, QStringLiteral("capture branch"));
    if (!branch) {
        d->post([](Impl& live) { live.fail(QStringLiteral("The microphone could not be opened")); });
        return sender;
    }
    gst_object_set_name(GST_OBJECT(branch), kMicrophoneBin);
    gst_bin_add(GST_BIN(d->pipeline), branch);
    d->mute = gst_bin_get_by_name(GST_BIN(branch), "mute");
    // Pads made on a running branch could take data before they are ready for it: the branch's output is
    // made now, while nothing flows, and is left unlinked until the encoder is chosen.
    GstElement* tee = gst_bin_get_by_name(GST_BIN(branch), "sendtee");
    GstPad* teeSrc = gst_element_request_pad_simple(tee, "src_%u");
    d->captureOutput = gst_ghost_pad_new("src", teeSrc);
    gst_object_ref(d->captureOutput);
    gst_element_add_pad(branch, d->captureOutput);
    gst_object_unref(teeSrc);
    gst_object_unref(tee);
    if (d->options.audioInput == GstEngineOptions::AudioInput::Microphone)
        d->captureDevice = firstSource(branch);
    d->localTrack = audioTrack;
    d->applyMute();
    // The source's own error, posted on the bus while it failed to start, comes first with its reason.
    if (!gst_element_sync_state_with_parent(branch))
        d->post([](Impl& live) { live.fail(QStringLiteral("The microphone could not be opened")); });

    Impl* impl = d.get();
    d->localTrackListener = audioTrack->addListener([impl](bool) { impl->applyMute(); });
    return sender;
}

QList<std::shared_ptr<RTCRtpTransceiver>> GstPeerConnection::transceivers() const
{
    QList<std::shared_ptr<RTCRtpTransceiver>> list;
    for (const std::shared_ptr<GstRtpTransceiver>& transceiver : std::as_const(d->transceivers))
        list.append(transceiver);
    return list;
}

RTCConfiguration GstPeerConnection::configuration() const
{
    return d->configuration;
}

RTCSignalingState GstPeerConnection::signalingState() const
{
    return d->signalingState;
}

RTCIceConnectionState GstPeerConnection::iceConnectionState() const
{
    return d->iceConnectionState;
}

RTCPeerConnectionState GstPeerConnection::connectionState() const
{
    return d->connectionState;
}

RTCIceGatheringState GstPeerConnection::iceGatheringState() const
{
    return d->iceGatheringState;
}

void GstPeerConnection::statisticsWithCompletionHandler(StatisticsHandler completionHandler)
{
    Impl::Operation operation
        = [completionHandler = std::move(completionHandler)](Impl* live, PromiseResult result) {
              const qint64 nowUs = QDateTime::currentMSecsSinceEpoch() * 1000;
              if (!live || !result.replied) {
                  RTCStatisticsReport empty;
                  empty.timestampUs = double(nowUs);
                  return completionHandler(empty);
              }
              GstStatsContext context;
              context.wallClockNowUs = nowUs;
              context.monotonicNowMs = double(g_get_monotonic_time()) / 1000.0;
              if (live->sendLevelSeen)
                  context.sendLevelDb = live->sendLevelDb.load();
              if (live->receiveLevelSeen)
                  context.receiveLevelDb = live->receiveLevelDb.load();
              context.localTrackId = live->localTrack ? live->localTrack->trackId() : QString();
              context.remoteTrackId = live->remoteTrackId;
              context.receiveCodec = live->receiveCodec;
              context.servers = live->servers;
              completionHandler(GstStatsTranslator::translate(rawStatistics(result.reply.get()), context));
          };
    if (d->closed)
        return d->failOperationLater(std::move(operation));
    g_signal_emit_by_name(d->webrtc, "get-stats", nullptr, d->beginOperation(std::move(operation)));
}

void GstPeerConnection::resetAudioDevices()
{
    d->resetAudioDevices();
}

void GstPeerConnection::close()
{
    if (d->closed)
        return;
    d->closed = true;
    d->signalingState = RTCSignalingState::Closed;
    d->iceConnectionState = RTCIceConnectionState::Closed;
    d->connectionState = RTCPeerConnectionState::Closed;
    // Whatever is still pending completes with the closed error, on this thread, after this call.
    std::map<quint64, Impl::Operation> pending;
    pending.swap(d->operations);
    for (auto& [id, operation] : pending)
        d->failOperationLater(std::move(operation));
    d->remoteDescriptionsInFlight = 0;
    for (Impl::HeldCandidate& held : std::exchange(d->heldCandidates, {}))
        d->completeLater(std::move(held.handler), closedError());
    d->teardown();
}

} // namespace halyard

namespace halyard {

GstElement* pipelineOf(RTCPeerConnection& connection)
{
    auto* engine = dynamic_cast<GstPeerConnection*>(&connection);
    return engine && !engine->d->closed ? engine->d->pipeline : nullptr;
}

} // namespace halyard
