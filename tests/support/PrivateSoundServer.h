#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace support {

// A PulseAudio sound server of the test's own, as a desktop runs one, in throw-away folders: a speaker
// ("speaker", the default output, whose monitor "speaker.monitor" hears what is played) and a
// microphone (the default input, "microphone.monitor", which hears what is played into "microphone").
// Both are virtual devices that keep real time. While it lives, this process's sound clients
// (GStreamer's pulsesrc and pulsesink, and the automatic ones that pick them) connect to it, never to
// the user's. Not copyable; stopped with the object.
class PrivateSoundServer {
public:
    // Throws std::runtime_error when the server can't be started (pulseaudio not installed, say).
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

private:
    QTemporaryDir m_root;
    std::unique_ptr<QProcess> m_daemon;
    QByteArray m_previousServer;
    bool m_hadPreviousServer = false;
};

} // namespace support
