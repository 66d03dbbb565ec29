#pragma once

#include <QList>
#include <QString>

#include <functional>

typedef struct _GstElement GstElement;

namespace halyard {

// An audio device of the machine, as the audio session sees it.
struct AudioDevice {
    enum class Direction { input, output };

    QString uid; // stable while the device is there
    QString name; // for people
    QString portType; // an AudioSessionPort kind
    Direction direction = Direction::output;
    bool isDefault = false; // the desktop's default device of its direction

    friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

// The machine's audio devices and their changes, for the audio session.
class AudioDeviceWatcher {
public:
    enum class Change { added, removed, changed };
    using Listener = std::function<void(Change change, const AudioDevice& device)>;

    virtual ~AudioDeviceWatcher() = default;

    // Starts watching; the listener is called on the main thread after each change.
    virtual void start(Listener listener) = 0;
    virtual QList<AudioDevice> devices() const = 0;
    // Points a playback element made for the desktop's default output at the device `uid`; false when
    // the element cannot be pointed there.
    virtual bool routeOutput(GstElement* sink, const QString& uid) = 0;
};

} // namespace halyard
