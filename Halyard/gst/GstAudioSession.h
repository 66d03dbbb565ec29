#pragma once

#include <Halyard/gst/AudioDeviceWatcher.h>
#include <Halyard/gst/ListenerSet.h>
#include <Halyard/rtc/RTCAudioSession.h>

#include <QtGlobal>

#include <memory>
#include <mutex>

namespace halyard {

// The audio session of the GStreamer engine, over the desktop's audio devices.
//
// The route is the desktop's default input and output, or the built-in speaker while it is forced;
// devices coming and going, the default changing, an override and a new category are announced as
// route changes. Calls of the engine follow the session: they capture and play only while audio flows
// (activated, and enabled when audio is manual), play to the forced speaker, and reopen their
// devices each time the session is activated again. Category, mode and preferences are kept as
// set: the desktop's sound server decides the rest.
class GstAudioSession final : public RTCAudioSession {
public:
    // Without a watcher the session knows no device: calls play to the default output.
    explicit GstAudioSession(std::unique_ptr<AudioDeviceWatcher> watcher = nullptr);
    ~GstAudioSession() override;
    GstAudioSession(const GstAudioSession&) = delete;
    GstAudioSession& operator=(const GstAudioSession&) = delete;

    void lockForConfiguration() override { m_lock.lock(); }
    void unlockForConfiguration() override { m_lock.unlock(); }

    bool useManualAudio() const override { return m_useManualAudio; }
    void setUseManualAudio(bool manual) override;
    bool isAudioEnabled() const override { return m_isAudioEnabled; }
    void setIsAudioEnabled(bool enabled) override;
    void audioSessionDidActivate() override;
    void audioSessionDidDeactivate() override;

    AudioSessionCategory category() const override { return m_category; }
    AudioSessionMode mode() const override { return m_mode; }
    unsigned categoryOptions() const override { return m_categoryOptions; }
    std::optional<RTCError> setCategory(
        AudioSessionCategory category, AudioSessionMode mode, unsigned options) override;
    std::optional<RTCError> setConfiguration(const RTCAudioSessionConfiguration& configuration) override;

    bool isActive() const override { return m_isActive; }
    std::optional<RTCError> setActive(bool active) override;

    double preferredIOBufferDuration() const override { return m_preferred.ioBufferDuration; }
    std::optional<RTCError> setPreferredIOBufferDuration(double seconds) override;
    double preferredSampleRate() const override { return m_preferred.sampleRate; }
    std::optional<RTCError> setPreferredSampleRate(double rate) override;
    int preferredInputNumberOfChannels() const override { return m_preferred.inputNumberOfChannels; }
    std::optional<RTCError> setPreferredInputNumberOfChannels(int channels) override;
    int preferredOutputNumberOfChannels() const override { return m_preferred.outputNumberOfChannels; }
    std::optional<RTCError> setPreferredOutputNumberOfChannels(int channels) override;

    std::optional<RTCError> overrideOutputAudioPort(AudioSessionPortOverride port) override;
    AudioSessionRouteDescription currentRoute() const override;

    int addRouteChangeObserver(RouteChangeObserver observer) override;
    void removeRouteChangeObserver(int id) override;

    // The engine's side. Whether calls carry sound now.
    bool audioFlows() const;
    // Counts the activations after a deactivation: a call whose count is older reopens its devices.
    quint64 activation() const { return m_activation; }
    // Points a call's playback element at the route's output while the speaker is forced; false when
    // nothing needed doing or it could not be done.
    bool routeOutput(GstElement* sink) const;
    bool isSpeakerForced() const { return m_override == AudioSessionPortOverride::speaker; }
    // Told after each change of what calls must follow (sound on or off, devices, output).
    int addEngineListener(std::function<void()> listener);
    void removeEngineListener(int id);

private:
    void devicesChanged(AudioDeviceWatcher::Change change);
    void announceRoute(AudioSessionRouteChangeReason reason);
    void engineChanged();
    std::optional<AudioDevice> forcedSpeaker() const;
    std::optional<RTCError> setPreferences(const std::function<void(RTCAudioSessionConfiguration&)>& change);

    std::recursive_mutex m_lock;
    std::unique_ptr<AudioDeviceWatcher> m_watcher;
    bool m_useManualAudio = false;
    bool m_isAudioEnabled = false;
    bool m_isActive = true;
    quint64 m_activation = 0;
    AudioSessionCategory m_category = AudioSessionCategory::soloAmbient;
    AudioSessionMode m_mode = AudioSessionMode::defaultMode;
    unsigned m_categoryOptions = 0;
    // Only the preferred values are read: category, mode and options have fields of their own.
    RTCAudioSessionConfiguration m_preferred;
    AudioSessionPortOverride m_override = AudioSessionPortOverride::none;
    ListenerSet<AudioSessionRouteChangeReason> m_routeObservers;
    ListenerSet<> m_engineListeners;
};

} // namespace halyard
