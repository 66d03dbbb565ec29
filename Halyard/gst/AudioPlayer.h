#pragma once

#include <QString>

#include <memory>

namespace halyard {

// Plays one sound file through GStreamer (the ringtone and the ringback tone of a call), once or
// looping until stopped. Use it on the main thread; its pipeline is brought to NULL by stop() and by
// the destructor.
class AudioPlayer {
public:
    enum class Output {
        Speaker, // the desktop's default output
        Discard, // played into nothing, in real time
    };

    // A player ready to play the file at `path`; none, with the reason in `error`, when the file cannot
    // be read or decoded or GStreamer cannot play to `output`.
    static std::unique_ptr<AudioPlayer> create(const QString& path, Output output, QString* error);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    QString path() const;
    // Whether play() starts the sound again each time it ends, until stop().
    bool loopsForever() const;
    void setLoopsForever(bool loops);

    // From the start of the file.
    void play();
    void stop();
    // Between play() and stop(), unless the sound ended (without looping) or failed.
    bool isPlaying() const;

    struct Impl;

private:
    AudioPlayer();
    std::unique_ptr<Impl> d;
};

} // namespace halyard
