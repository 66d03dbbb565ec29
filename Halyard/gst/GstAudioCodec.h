#pragma once

#include <Halyard/rtc/RTCRtpCodecCapability.h>

#include <QList>
#include <QString>

#include <optional>

namespace halyard {

// An audio codec the GStreamer engine can carry, with the pipeline pieces that send and receive it.
struct GstAudioCodec {
    QString encodingName; // as in "a=rtpmap" and in RTP caps: "G722", "PCMU", "OPUS"
    int clockRate = 0;
    int channels = 1;
    int payloadType = 0; // the static type, or the one offered for a dynamic codec
    QString sendBranch; // raw audio in, RTP out (without the payload type)
    QString receiveBranch; // RTP in, raw audio out
    QStringList elements; // every element the two branches need

    QString mimeType() const { return QStringLiteral("audio/") + encodingName; }
    RTCRtpCodecCapability capability() const;
    // RTP caps for codec preferences: "application/x-rtp, media=audio, encoding-name=G722, ...".
    QString rtpCaps() const;

    // The codecs in the engine's order of preference (G.722, PCMU, Opus), whether installed or not.
    static const QList<GstAudioCodec>& all();
    // Those whose elements are installed.
    static QList<GstAudioCodec> installed();
    static std::optional<GstAudioCodec> byEncodingName(const QString& encodingName);
    static std::optional<GstAudioCodec> forCapability(const RTCRtpCodecCapability& capability);
};

} // namespace halyard
