#pragma once

#include <Halyard/rtc/AudioSessionRoute.h>
#include <Halyard/rtc/RTCAudioSessionConfiguration.h>
#include <Halyard/rtc/RTCError.h>

#include <functional>
#include <optional>

namespace halyard {

// The engine's audio session: the one place that says whether and how calls use the microphone and
// the speaker. Its engine shares one session between all of its connections.
//
// With manual audio, calls carry sound only while audio is enabled (the voice client enables it when
// a call's audio may start); without it, whenever a call runs. A deactivated session releases the
// audio devices of every call; activating it again opens them afresh, without what they had buffered.
//
// Use it on the main thread. Observers are called there, after the change.
class RTCAudioSession {
public:
    virtual ~RTCAudioSession() = default;

    // Brackets a set of changes; recursive.
    virtual void lockForConfiguration() = 0;
    virtual void unlockForConfiguration() = 0;

    virtual bool useManualAudio() const = 0;
    virtual void setUseManualAudio(bool manual) = 0;
    virtual bool isAudioEnabled() const = 0;
    virtual void setIsAudioEnabled(bool enabled) = 0;
    // The platform's hand-over of an activated or deactivated session (a system call's audio).
    virtual void audioSessionDidActivate() = 0;
    virtual void audioSessionDidDeactivate() = 0;

    virtual AudioSessionCategory category() const = 0;
    virtual AudioSessionMode mode() const = 0;
    virtual unsigned categoryOptions() const = 0;
    virtual std::optional<RTCError> setCategory(
        AudioSessionCategory category, AudioSessionMode mode, unsigned options)
        = 0;
    // Category, mode, options and the preferred values, at once.
    virtual std::optional<RTCError> setConfiguration(const RTCAudioSessionConfiguration& configuration) = 0;

    virtual bool isActive() const = 0;
    virtual std::optional<RTCError> setActive(bool active) = 0;

    // Preferences: what the devices are asked for.
    virtual double preferredIOBufferDuration() const = 0;
    virtual std::optional<RTCError> setPreferredIOBufferDuration(double seconds) = 0;
    virtual double preferredSampleRate() const = 0;
    virtual std::optional<RTCError> setPreferredSampleRate(double rate) = 0;
    virtual int preferredInputNumberOfChannels() const = 0;
    virtual std::optional<RTCError> setPreferredInputNumberOfChannels(int channels) = 0;
    virtual int preferredOutputNumberOfChannels() const = 0;
    virtual std::optional<RTCError> setPreferredOutputNumberOfChannels(int channels) = 0;

    // Forces the built-in speaker, or gives the choice back to the route. Fails when the machine has
    // no built-in speaker.
    virtual std::optional<RTCError> overrideOutputAudioPort(AudioSessionPortOverride port) = 0;
    virtual AudioSessionRouteDescription currentRoute() const = 0;

    // Told of every route change with its reason; the id removes the observer.
    using RouteChangeObserver = std::function<void(AudioSessionRouteChangeReason reason)>;
    virtual int addRouteChangeObserver(RouteChangeObserver observer) = 0;
    virtual void removeRouteChangeObserver(int id) = 0;
};

} // namespace halyard
