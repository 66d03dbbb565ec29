#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace halyard {

// One codec the engine can send: "audio/G722" at 8000 Hz on one channel, for example.
struct RTCRtpCodecCapability {
    QString mimeType;
    std::optional<int> clockRate;
    std::optional<int> numChannels;
    std::optional<int> preferredPayloadType;
    std::optional<QString> sdpFmtpLine;

    friend bool operator==(const RTCRtpCodecCapability&, const RTCRtpCodecCapability&) = default;
};

struct RTCRtpCapabilities {
    QList<RTCRtpCodecCapability> codecs;
};

} // namespace halyard
