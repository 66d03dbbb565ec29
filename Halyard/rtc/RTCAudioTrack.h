#pragma once

#include <Halyard/rtc/RTCMediaStreamTrack.h>

#include <memory>

namespace halyard {

class RTCAudioSource;

class RTCAudioTrack : public RTCMediaStreamTrack {
public:
    QString kind() const override { return QString::fromLatin1(kRTCMediaStreamTrackKindAudio); }

    // The source of a local track; none for a track received from the far end.
    virtual std::shared_ptr<RTCAudioSource> source() const = 0;
};

} // namespace halyard
