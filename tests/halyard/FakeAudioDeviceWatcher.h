#pragma once

#include <Halyard/gst/AudioDeviceWatcher.h>

#include <QList>
#include <QStringList>

namespace halyard::test {

// The machine's audio devices as a test sets them: each change reaches the listener at once.
class FakeAudioDeviceWatcher final : public AudioDeviceWatcher {
public:
    void start(Listener listener) override { m_listener = std::move(listener); }
    QList<AudioDevice> devices() const override { return m_devices; }
    bool routeOutput(GstElement*, const QString& uid) override
    {
        routedTo.append(uid);
        return true;
    }

    void add(const AudioDevice& device);
    void remove(const QString& uid);
    // Makes `uid` the default of its direction, as when the desktop's user picks another device.
    void makeDefault(const QString& uid);

    QStringList routedTo;

private:
    QList<AudioDevice> m_devices;
    Listener m_listener;
};

// Devices of a typical laptop, and a headset that can be plugged in.
AudioDevice builtInSpeaker(bool isDefault = true);
AudioDevice builtInMicrophone();
AudioDevice usbHeadset();

} // namespace halyard::test
