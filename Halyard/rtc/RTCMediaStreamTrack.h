#pragma once

#include <Halyard/rtc/RTCTypes.h>

#include <QString>

namespace halyard {

// A media track of the engine. Disabling a local track sends silence; RTP keeps flowing.
class RTCMediaStreamTrack {
public:
    virtual ~RTCMediaStreamTrack() = default;

    virtual QString trackId() const = 0;
    virtual QString kind() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual RTCMediaStreamTrackState readyState() const = 0;
};

} // namespace halyard
