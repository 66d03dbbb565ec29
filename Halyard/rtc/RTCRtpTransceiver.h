#pragma once

#include <Halyard/rtc/RTCRtpCodecCapability.h>
#include <Halyard/rtc/RTCTypes.h>

#include <QList>

#include <memory>

namespace halyard {

class RTCRtpSender;

class RTCRtpTransceiver {
public:
    virtual ~RTCRtpTransceiver() = default;

    virtual RTCRtpMediaType mediaType() const = 0;
    virtual std::shared_ptr<RTCRtpSender> sender() const = 0;

    // Restricts and orders the codecs that the next offer or answer lists for this transceiver.
    // An empty list returns to the engine's own choice.
    virtual void setCodecPreferences(const QList<RTCRtpCodecCapability>& codecs) = 0;
    virtual QList<RTCRtpCodecCapability> codecPreferences() const = 0;
};

} // namespace halyard
