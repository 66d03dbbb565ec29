#pragma once

#include <Halyard/gst/GstEngineOptions.h>

namespace corvane {

// Whether the app may record the user's voice. A Linux desktop asks nobody: the app may record when
// there is something to record from.
class MicrophonePermission {
public:
    virtual ~MicrophonePermission() = default;

    // Asked before each call is placed or answered; answered on the main thread.
    virtual bool isGranted() const = 0;
};

// Granted while the voice engine has an audio input: one of the desktop's microphones, or, for an
// engine made to play a test tone or silence, that.
class AudioInputPermission final : public MicrophonePermission {
public:
    // `engine`: the options the app's voice engine was made with.
    explicit AudioInputPermission(halyard::GstEngineOptions engine = {});

    bool isGranted() const override;

private:
    halyard::GstEngineOptions m_engine;
};

} // namespace corvane
