#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace halyard {

// Plays one sound through GStreamer (the ringtone and the ringback tone of a call, a voicemail
// message), once or looping until stopped. Making a player waits until its sound is decoded up to the
// first sample, which takes as long as the sound server does: it may be made on a worker thread. Once
// made, use it on the main thread. stop() and the destructor hand its pipeline to a worker that brings
// it to NULL (PipelineWorker): neither waits for the sound server.
class AudioPlayer {
public:
    enum class Output {
        Speaker, // the desktop's default output
        Discard, // played into nothing, in real time
    };

    // What a new player does until its first play(): gives its sound device back (a ringtone that
    // waits for a call), or keeps it open with the first sample ready, so that play() starts at once
    // without waiting on the sound server again (a sound played as soon as it is made).
    enum class Standby { release, keepReady };

    // A player ready to play the file at `path`; none, with the reason in `error`, when the file cannot
    // be read or decoded or GStreamer cannot play to `output`.
    static std::unique_ptr<AudioPlayer> create(
        const QString& path, Output output, QString* error, Standby standby = Standby::release);
    // The same for a sound held in memory (a downloaded file's bytes): it plays from a temporary file
    // that only this user can read, removed with the player.
    static std::unique_ptr<AudioPlayer> createFromData(
        const QByteArray& sound, Output output, QString* error, Standby standby = Standby::release);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    QString path() const;
    // Whether play() starts the sound again each time it ends, until stop().
    bool loopsForever() const;
    void setLoopsForever(bool loops);

    // From the start of the file; false when playback could not start.
    bool play();
    void stop();
    // Called on the main thread when a playback ends by itself: the sound came to its end (without
    // looping) or failed while playing. Not after stop(), a later play() or the player's end.
    void setOnFinished(std::function<void()> finished);
    // Between play() and stop(), unless the sound ended (without looping) or failed.
    bool isPlaying() const;

    struct Impl;

private:
    AudioPlayer();
    std::unique_ptr<Impl> d;
};

} // namespace halyard
