/*
 * Keeps an in-memory device list that tests edit, and reports each edit to the listener given to
 * start. The report is made synchronously, inside the editing call, and edits made before start
 * are applied without any report. Three fixed devices cover a laptop's speaker and microphone and
 * a pluggable headset.
 */
#include "FakeAudioDeviceWatcher.h"

#include <Halyard/rtc/AudioSessionRoute.h>

namespace halyard::test {

void FakeAudioDeviceWatcher::add(const AudioDevice& device)
{
    // Duplicate uids are not rejected; remove would then take only the first of them.
    m_devices.append(device);
    if (m_listener)
        m_listener(Change::added, device);
}

void FakeAudioDeviceWatcher::remove(const QString& uid)
{
    for (qsizetype i = 0; i < m_devices.size(); ++i) {
        if (m_devices.at(i).uid == uid) {
            // The device is taken out before the listener runs, so a listener that calls devices()
            // no longer sees it. An unknown uid changes nothing and reports nothing.
            const AudioDevice gone = m_devices.takeAt(i);
            if (m_listener)
                m_listener(Change::removed, gone);
            return;
        }
    }
}

void FakeAudioDeviceWatcher::makeDefault(const QString& uid)
{
    const auto chosen = std::find_if(
        m_devices.begin(), m_devices.end(), [&uid](const AudioDevice& device) { return device.uid == uid; });
    // An unknown uid changes nothing and sends no notification.
    if (chosen == m_devices.end())
        return;
    const AudioDevice::Direction direction = chosen->direction;
    for (AudioDevice& device : m_devices) {
        // Only devices of the chosen direction change, so making the headset default clears the
        // speaker but leaves the microphone default. A notification follows even when the device
        // was already the default.
        if (device.direction == direction)
            device.isDefault = device.uid == uid;
    }
    if (m_listener)
        m_listener(Change::changed, *chosen);
}

AudioDevice builtInSpeaker(bool isDefault)
{
    return AudioDevice {QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo"),
        QStringLiteral("Built-in Audio Analog Stereo"), QString::fromLatin1(AudioSessionPort::builtInSpeaker),
        AudioDevice::Direction::output, isDefault};
}

AudioDevice builtInMicrophone()
{
    return AudioDevice {QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
        QStringLiteral("Built-in Audio Analog Stereo"), QString::fromLatin1(AudioSessionPort::builtInMic),
        AudioDevice::Direction::input, true};
}

AudioDevice usbHeadset()
{
    return AudioDevice {QStringLiteral("alsa_output.usb-Headset-00.analog-stereo"),
        QStringLiteral("USB Headset"), QString::fromLatin1(AudioSessionPort::usbAudio),
        AudioDevice::Direction::output, false};
}

} // namespace halyard::test
