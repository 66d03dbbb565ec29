/*
 * Runs one peer connection on a GStreamer-backed factory that plays a test tone, discards output,
 * echoes what it receives and stays on loopback. create() builds the factory, the connection with
 * the call itself as delegate, and one audio track in the stream "far-end". Both answer() and
 * offer() go through describe(), which chains creating a description, setting it as local, and
 * handing its SDP over either at once or when the delegate reports that ICE gathering is complete.
 * Every asynchronous completion holds only a weak pointer and stops once the call is destroyed.
 * pauseMedia() installs buffer probes on the ICE source and sink pads, and these drop media until
 * a shared deadline.
 */
#include "FarEndCall.h"

#include <Halyard/gst/GstPeerConnectionFactory.h>
#include <Halyard/gst/GstPipelineAccess.h>
#include <Halyard/gst/PipelineWorker.h>
#include <Halyard/rtc/RTCAudioTrack.h>
#include <Halyard/rtc/RTCMediaStream.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/rtc/RTCRtpSender.h>
#include <Halyard/rtc/RTCRtpTransceiver.h>

#include <gst/gst.h>

using namespace halyard;

namespace {

// Asks to receive audio; used for both offers and answers.
RTCMediaConstraints audioOnly()
{
    RTCMediaConstraints constraints;
    constraints.mandatory.insert(QString::fromLatin1(kRTCMediaConstraintsOfferToReceiveAudio),
        QString::fromLatin1(kRTCMediaConstraintsValueTrue));
    return constraints;
}

// Only the MIME type and clock rate are set; both codecs offered here use an 8 kHz RTP clock.
RTCRtpCodecCapability capability(const char* mimeType)
{
    RTCRtpCodecCapability codec;
    codec.mimeType = QString::fromLatin1(mimeType);
    codec.clockRate = 8000;
    return codec;
}

} // namespace

std::shared_ptr<FarEndCall> FarEndCall::create(double toneFrequency)
{
    // Plain new because the constructor is private; the call must already be owned by a shared_ptr
    // before weak_from_this() is used below, or the weak pointer would be empty.
    std::shared_ptr<FarEndCall> call(new FarEndCall());
    GstEngineOptions options;
    options.audioInput = GstEngineOptions::AudioInput::TestTone;
    options.toneFrequency = toneFrequency;
    options.audioOutput = GstEngineOptions::AudioOutput::Discard;
    options.loopbackOnly = true;
    options.echoReceived = true;
    options.echoCancellation = false;
    call->m_factory = std::make_shared<GstPeerConnectionFactory>(options);
    // The connection gets only a weak pointer to its delegate, so it does not keep the call alive.
    call->m_connection = call->m_factory->peerConnectionWithConfiguration({}, {}, call->weak_from_this());
    auto stream = call->m_factory->mediaStreamWithStreamId(QStringLiteral("far-end"));
    auto track = call->m_factory->audioTrackWithSource(
        call->m_factory->audioSourceWithConstraints({}), QStringLiteral("audio0"));
    stream->addAudioTrack(track);
    call->m_connection->addTrack(track, {stream->streamId()});
    return call;
}

FarEndCall::~FarEndCall()
{
    close();
}

void FarEndCall::answer(const QString& offer, bool trickle, DescriptionReady ready)
{
    m_connection->setRemoteDescription(RTCSessionDescription {RTCSdpType::Offer, offer},
        [weak = weak_from_this(), trickle, ready = std::move(ready)](std::optional<RTCError> error) mutable {
            const std::shared_ptr<FarEndCall> self = weak.lock();
            if (!self)
                return;
            // A rejected offer gives `ready` no SDP, but if the call is gone `ready` is never
            // called.
            if (error)
                return ready(std::nullopt);
            self->describe(false, trickle, std::move(ready));
        });
}

void FarEndCall::offer(DescriptionReady ready)
{
    // List order sets preference: G.722 first, then PCMU.
    for (const std::shared_ptr<RTCRtpTransceiver>& transceiver : m_connection->transceivers())
        transceiver->setCodecPreferences({capability("audio/G722"), capability("audio/PCMU")});
    describe(true, false, std::move(ready));
}

void FarEndCall::describe(bool offer, bool trickle, DescriptionReady ready)
{
    auto created = [weak = weak_from_this(), trickle, ready = std::move(ready)](
                       std::optional<RTCSessionDescription> description, std::optional<RTCError>) mutable {
        const std::shared_ptr<FarEndCall> self = weak.lock();
        if (!self)
            return;
        if (!description)
            return ready(std::nullopt);
        self->m_connection->setLocalDescription(
            *description, [weak, trickle, ready = std::move(ready)](std::optional<RTCError> error) mutable {
                const std::shared_ptr<FarEndCall> self = weak.lock();
                if (!self)
                    return;
                if (error)
                    return ready(std::nullopt);
                // Reads the local description when it runs, so without trickle the SDP carries
                // every candidate gathered by then; if the call is gone, `ready` still runs and
                // gets no SDP.
                const auto handOver = [weak, ready = std::move(ready)]() {
                    const std::shared_ptr<FarEndCall> self = weak.lock();
                    const std::optional<RTCSessionDescription> local
                        = self ? self->m_connection->localDescription() : std::nullopt;
                    ready(local ? std::optional<QString>(local->sdp) : std::nullopt);
                };
                // Only one waiting hand-over is kept, and a later describe() before gathering ends
                // replaces it.
                if (trickle || self->m_gathered)
                    handOver();
                else
                    self->m_whenGathered = handOver;
            });
    };
    if (offer)
        m_connection->offerForConstraints(audioOnly(), std::move(created));
    else
        m_connection->answerForConstraints(audioOnly(), std::move(created));
}

void FarEndCall::applyAnswer(const QString& sdp, std::function<void(bool applied)> applied)
{
    // A far end that is gone completes nothing: its gateway may be gone with it.
    m_connection->setRemoteDescription(RTCSessionDescription {RTCSdpType::Answer, sdp},
        [weak = weak_from_this(), applied = std::move(applied)](std::optional<RTCError> error) {
            // Skipped entirely once the call is gone.
            if (weak.lock())
                applied(!error);
        });
}

void FarEndCall::addCandidate(const QString& line, int mlineIndex)
{
    RTCIceCandidate candidate;
    candidate.sdp = line;
    candidate.sdpMLineIndex = mlineIndex;
    // The outcome is ignored; a candidate the engine refuses is just dropped.
    m_connection->addIceCandidate(candidate, [](std::optional<RTCError>) {});
}

void FarEndCall::setHeld(bool held)
{
    m_held = held;
    for (const std::shared_ptr<RTCRtpTransceiver>& transceiver : m_connection->transceivers()) {
        const std::shared_ptr<RTCRtpSender> sender = transceiver->sender();
        // Senders without a track are skipped; the track is disabled rather than removed, so the
        // transceivers stay as negotiated.
        if (const std::shared_ptr<RTCMediaStreamTrack> track = sender ? sender->track() : nullptr)
            track->setEnabled(!held);
    }
}

void FarEndCall::close()
{
    // Callbacks are cleared before closing so that nothing fires afterwards; the destructor relies
    // on this.
    onCandidate = nullptr;
    onGatheringComplete = nullptr;
    m_whenGathered = nullptr;
    if (m_connection)
        m_connection->close();
}

void FarEndCall::vanish()
{
    GstElement* pipeline = m_connection ? pipelineOf(*m_connection) : nullptr;
    if (!pipeline)
        return;
    // Stopping waits for the pipeline's threads: not on this thread, which in tests is the app's too.
    PipelineWorker().post([stopping = GST_ELEMENT(gst_object_ref(pipeline))]() {
        gst_element_set_state(stopping, GST_STATE_NULL);
        gst_object_unref(stopping);
    });
}

void FarEndCall::pauseMedia(int milliseconds)
{
    GstElement* pipeline = m_connection ? pipelineOf(*m_connection) : nullptr;
    if (!pipeline)
        return;
    // The deadline is in monotonic microseconds, e.g. 250 ms asked at 10,000,000 µs gives
    // 10,250,000; asking again overwrites it.
    m_pausedUntilUs->store(g_get_monotonic_time() + qint64(milliseconds) * 1000);
    // Probes are installed on the first call only; later calls just move the deadline.
    if (std::exchange(m_pauseWatched, true))
        return;
    // Where its transport hands on what came and takes what it sends.
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        const char* made = factory ? GST_OBJECT_NAME(factory) : "";
        // The src pad of nicesrc carries what arrives, and the sink pad of nicesink carries what
        // leaves.
        const char* padName = g_str_equal(made, "nicesrc") ? "src"
            : g_str_equal(made, "nicesink")                ? "sink"
                                                           : nullptr;
        if (GstPad* pad = padName ? gst_element_get_static_pad(element, padName) : nullptr) {
            gst_pad_add_probe(
                pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                [](GstPad*, GstPadProbeInfo*, gpointer data) {
                    const auto& until = *static_cast<std::shared_ptr<std::atomic<qint64>>*>(data);
                    // Buffers pass once the clock reaches the deadline, and always pass while it
                    // is still the initial 0.
                    return g_get_monotonic_time() < until->load() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
                },
                new std::shared_ptr<std::atomic<qint64>>(m_pausedUntilUs),
                [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<qint64>>*>(data); });
            // Drops the reference taken by gst_element_get_static_pad().
            gst_object_unref(pad);
        }
        // Clears the held object before the iterator fills the value again.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
}

void FarEndCall::didChangeIceGatheringState(RTCPeerConnection&, RTCIceGatheringState state)
{
    if (state != RTCIceGatheringState::Complete)
        return;
    m_gathered = true;
    // Taken out before it is called, so a waiting hand-over runs at most once.
    if (const std::function<void()> waiting = std::exchange(m_whenGathered, nullptr))
        waiting();
    if (onGatheringComplete)
        onGatheringComplete();
}

void FarEndCall::didGenerateIceCandidate(RTCPeerConnection& connection, const RTCIceCandidate& candidate)
{
    // A candidate without a mid is passed on with an empty one.
    if (onCandidate)
        onCandidate(candidate.sdp, candidate.sdpMLineIndex, candidate.sdpMid.value_or(QString()));
    (void)connection;
}
