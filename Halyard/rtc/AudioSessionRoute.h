#pragma once

#include <QList>
#include <QString>

#include <algorithm>

namespace halyard {

// The kinds of audio port a route is made of, as the route and "AudioRouteChanged" name them.
namespace AudioSessionPort {
inline constexpr char builtInSpeaker[] = "Speaker";
inline constexpr char builtInReceiver[] = "Receiver";
inline constexpr char headphones[] = "Headphones";
inline constexpr char bluetoothA2DP[] = "BluetoothA2DPOutput";
inline constexpr char bluetoothHFP[] = "BluetoothHFP";
inline constexpr char hdmi[] = "HDMI";
inline constexpr char usbAudio[] = "USBAudio";
inline constexpr char lineOut[] = "LineOut";
inline constexpr char builtInMic[] = "MicrophoneBuiltIn";
inline constexpr char headsetMic[] = "MicrophoneWired";
inline constexpr char lineIn[] = "LineIn";
} // namespace AudioSessionPort

// One input or output of a route: its kind, its name for people and a stable id.
struct AudioSessionPortDescription {
    QString portType;
    QString portName;
    QString uid;

    friend bool operator==(const AudioSessionPortDescription&, const AudioSessionPortDescription&) = default;
};

// Where audio comes from and goes to now. Either list is empty when the machine has no such device.
struct AudioSessionRouteDescription {
    QList<AudioSessionPortDescription> inputs;
    QList<AudioSessionPortDescription> outputs;

    // Whether any output is the built-in speaker: the loudspeaker is on.
    bool hasBuiltInSpeakerOutput() const
    {
        return std::any_of(outputs.begin(), outputs.end(), [](const AudioSessionPortDescription& port) {
            return port.portType == QLatin1String(AudioSessionPort::builtInSpeaker);
        });
    }

    friend bool operator==(const AudioSessionRouteDescription&, const AudioSessionRouteDescription&)
        = default;
};

// Why a route change was announced, with the platform's numbers.
enum class AudioSessionRouteChangeReason : unsigned {
    unknown = 0,
    newDeviceAvailable = 1,
    oldDeviceUnavailable = 2,
    categoryChange = 3,
    override = 4,
    wakeFromSleep = 6,
    noSuitableRouteForCategory = 7,
    routeConfigurationChange = 8,
};

// An output forced over the route's choice: none, or the built-in speaker.
enum class AudioSessionPortOverride { none, speaker };

} // namespace halyard
