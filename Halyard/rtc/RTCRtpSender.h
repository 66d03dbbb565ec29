/*
 * An abstract sender whose one query returns the track it sends.
 */
#pragma once

#include <memory>

namespace halyard {

class RTCMediaStreamTrack;

class RTCRtpSender {
public:
    virtual ~RTCRtpSender() = default;

    virtual std::shared_ptr<RTCMediaStreamTrack> track() const = 0;
};

} // namespace halyard
