/*
 * Holds a fixed table of audio codecs, each with its send and receive branches and the elements
 * they need, and answers questions about it: which are installed, which one has an encoding name,
 * which one fits a capability. Lookups walk the table in its order, so the first match is the most
 * preferred.
 */
#include <Halyard/gst/GstAudioCodec.h>

#include <gst/gst.h>

namespace halyard {

RTCRtpCodecCapability GstAudioCodec::capability() const
{
    RTCRtpCodecCapability capability;
    capability.mimeType = mimeType();
    capability.clockRate = clockRate;
    capability.numChannels = channels;
    capability.preferredPayloadType = payloadType;
    return capability;
}

QString GstAudioCodec::rtpCaps() const
{
    // For PCMU this gives "application/x-rtp, media=(string)audio, encoding-name=(string)PCMU,
    // clock-rate=(int)8000, payload=(int)0".
    QString caps = QStringLiteral("application/x-rtp, media=(string)audio, encoding-name=(string)%1, "
                                  "clock-rate=(int)%2, payload=(int)%3")
                       .arg(encodingName)
                       .arg(clockRate)
                       .arg(payloadType);
    // Only multichannel codecs name their channels: Opus gets ", encoding-params=(string)2", and
    // mono codecs get nothing.
    if (channels > 1)
        caps += QStringLiteral(", encoding-params=(string)%1").arg(channels);
    return caps;
}

const QList<GstAudioCodec>& GstAudioCodec::all()
{
    // Built once on the first call; its order is the order of preference that installed() and
    // every lookup keep.
    static const QList<GstAudioCodec> codecs {
        {QStringLiteral("G722"), 8000, 1, 9,
            QStringLiteral("audioconvert ! audioresample ! avenc_g722 ! rtpg722pay"),
            QStringLiteral("rtpg722depay ! avdec_g722"),
            {QStringLiteral("avenc_g722"), QStringLiteral("avdec_g722"), QStringLiteral("rtpg722pay"),
                QStringLiteral("rtpg722depay")}},
        {QStringLiteral("PCMU"), 8000, 1, 0,
            QStringLiteral("audioconvert ! audioresample ! mulawenc ! rtppcmupay"),
            QStringLiteral("rtppcmudepay ! mulawdec"),
            {QStringLiteral("mulawenc"), QStringLiteral("mulawdec"), QStringLiteral("rtppcmupay"),
                QStringLiteral("rtppcmudepay")}},
        {QStringLiteral("OPUS"), 48000, 2, 111,
            QStringLiteral("audioconvert ! audioresample ! opusenc audio-type=voice ! rtpopuspay"),
            QStringLiteral("rtpopusdepay ! opusdec"),
            {QStringLiteral("opusenc"), QStringLiteral("opusdec"), QStringLiteral("rtpopuspay"),
                QStringLiteral("rtpopusdepay")}},
    };
    return codecs;
}

QList<GstAudioCodec> GstAudioCodec::installed()
{
    QList<GstAudioCodec> result;
    for (const GstAudioCodec& codec : all()) {
        const bool present
            = std::all_of(codec.elements.begin(), codec.elements.end(), [](const QString& name) {
                  // The found factory is a reference released at once, since only its presence
                  // counts; all_of stops at the first missing element.
                  GstElementFactory* factory = gst_element_factory_find(name.toUtf8().constData());
                  if (factory)
                      gst_object_unref(factory);
                  return factory != nullptr;
              });
        if (present)
            result.append(codec);
    }
    return result;
}

std::optional<GstAudioCodec> GstAudioCodec::byEncodingName(const QString& encodingName)
{
    for (const GstAudioCodec& codec : all()) {
        // Matched without regard to case, so "opus" finds the OPUS entry.
        if (codec.encodingName.compare(encodingName, Qt::CaseInsensitive) == 0)
            return codec;
    }
    return std::nullopt;
}

std::optional<GstAudioCodec> GstAudioCodec::forCapability(const RTCRtpCodecCapability& capability)
{
    for (const GstAudioCodec& codec : all()) {
        if (codec.mimeType().compare(capability.mimeType, Qt::CaseInsensitive) != 0)
            continue;
        // An unset clock rate or channel count matches any; a set one must be equal, so audio/opus
        // with one channel finds nothing while audio/opus with no count finds Opus.
        if (capability.clockRate && *capability.clockRate != codec.clockRate)
            continue;
        if (capability.numChannels && *capability.numChannels != codec.channels)
            continue;
        return codec;
    }
    return std::nullopt;
}

} // namespace halyard
