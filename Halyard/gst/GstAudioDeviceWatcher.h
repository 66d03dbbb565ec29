#pragma once

#include <Halyard/gst/AudioDeviceWatcher.h>

#include <memory>

namespace halyard {

// The desktop's audio devices through GStreamer's device monitor (PulseAudio or PipeWire). Without
// a sound server it knows no device and reports nothing.
class GstAudioDeviceWatcher final : public AudioDeviceWatcher {
public:
    GstAudioDeviceWatcher();
    ~GstAudioDeviceWatcher() override;
    GstAudioDeviceWatcher(const GstAudioDeviceWatcher&) = delete;
    GstAudioDeviceWatcher& operator=(const GstAudioDeviceWatcher&) = delete;

    void start(Listener listener) override;
    QList<AudioDevice> devices() const override;
    bool routeOutput(GstElement* sink, const QString& uid) override;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace halyard
