/*
 * Builds the GStreamer engine's peer connections, streams, audio sources and tracks. Each factory
 * starts GStreamer, makes one audio session that it hands to every connection it creates, and
 * preloads the elements its pipelines are built from. defaultPeerConnectionFactory returns a
 * single process-wide factory with default options.
 */
#include <Halyard/gst/GstPeerConnectionFactory.h>

#include <Halyard/gst/GStreamer.h>
#include <Halyard/gst/GstAudioCodec.h>
#include <Halyard/gst/GstAudioDeviceWatcher.h>
#include <Halyard/gst/GstAudioSession.h>
#include <Halyard/gst/GstAudioSource.h>
#include <Halyard/gst/GstAudioTrack.h>
#include <Halyard/gst/GstElementPreload.h>
#include <Halyard/gst/GstPeerConnection.h>
#include <Halyard/rtc/RTCMediaStream.h>

namespace halyard {

void RTCInitializeSSL()
{
    gstreamer::start();
}

std::shared_ptr<RTCPeerConnectionFactory> defaultPeerConnectionFactory()
{
    // A function-local static: built once on the first call, with thread-safe initialisation, and
    // kept until the process exits.
    static const std::shared_ptr<RTCPeerConnectionFactory> shared
        = std::make_shared<GstPeerConnectionFactory>();
    return shared;
}

GstPeerConnectionFactory::GstPeerConnectionFactory(GstEngineOptions options)
    : m_options(options)
{
    // GStreamer is started before the session is made and before any elements are preloaded.
    RTCInitializeSSL();
    // A device watcher is made only if the options use the microphone or the speaker; otherwise
    // the session gets none.
    const bool usesDevices = options.audioInput == GstEngineOptions::AudioInput::Microphone
        || options.audioOutput == GstEngineOptions::AudioOutput::Speaker;
    m_audioSession = std::make_shared<GstAudioSession>(
        usesDevices ? std::make_unique<GstAudioDeviceWatcher>() : nullptr);
    // The first call would otherwise load them on the thread that builds it, the codecs' at the moment
    // the answer picks one.
    preloadElements(GstPeerConnection::elementNames(m_options));
}

GstPeerConnectionFactory::~GstPeerConnectionFactory() = default;

std::shared_ptr<RTCPeerConnection> GstPeerConnectionFactory::peerConnectionWithConfiguration(
    const RTCConfiguration& configuration, const RTCMediaConstraints& constraints,
    std::weak_ptr<RTCPeerConnectionDelegate> delegate)
{
    return GstPeerConnection::create(
        m_options, m_audioSession, configuration, constraints, std::move(delegate));
}

std::shared_ptr<RTCMediaStream> GstPeerConnectionFactory::mediaStreamWithStreamId(const QString& streamId)
{
    return std::make_shared<RTCMediaStream>(streamId);
}

std::shared_ptr<RTCAudioSource> GstPeerConnectionFactory::audioSourceWithConstraints(
    const RTCMediaConstraints&)
{
    // The constraints are ignored: every call returns a new source.
    return std::make_shared<GstAudioSource>();
}

std::shared_ptr<RTCAudioTrack> GstPeerConnectionFactory::audioTrackWithSource(
    std::shared_ptr<RTCAudioSource> source, const QString& trackId)
{
    return std::make_shared<GstAudioTrack>(trackId, std::move(source));
}

std::shared_ptr<RTCAudioSession> GstPeerConnectionFactory::audioSession() const
{
    return m_audioSession;
}

RTCRtpCapabilities GstPeerConnectionFactory::rtpSenderCapabilitiesForKind(const QString& kind) const
{
    RTCRtpCapabilities capabilities;
    // Any kind other than audio gets empty capabilities.
    if (kind != QLatin1String(kRTCMediaStreamTrackKindAudio))
        return capabilities;
    // One entry for each installed codec, in the order installed() gives.
    for (const GstAudioCodec& codec : GstAudioCodec::installed())
        capabilities.codecs.append(codec.capability());
    return capabilities;
}

} // namespace halyard
