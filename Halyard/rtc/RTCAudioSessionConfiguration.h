#pragma once

namespace halyard {

// What the application does with audio; it decides whether the microphone and the speaker run.
enum class AudioSessionCategory {
    ambient, // sounds that mix with others, no microphone (ringtone players)
    soloAmbient,
    playback, // playback only
    record, // microphone only
    playAndRecord, // a call: microphone and speaker
    multiRoute,
};

// How the category is tuned; voiceChat is a call's.
enum class AudioSessionMode { defaultMode, voiceChat, videoChat, gameChat, measurement, spokenAudio };

// Category options, with the platform's bit values ("6" is duckOthers | allowBluetooth).
enum AudioSessionCategoryOption : unsigned {
    mixWithOthers = 0x1,
    duckOthers = 0x2,
    allowBluetooth = 0x4,
    defaultToSpeaker = 0x8,
};

// A whole audio-session set-up, applied at once with RTCAudioSession::setConfiguration.
struct RTCAudioSessionConfiguration {
    AudioSessionCategory category = AudioSessionCategory::playAndRecord;
    AudioSessionMode mode = AudioSessionMode::voiceChat;
    unsigned categoryOptions = duckOthers | allowBluetooth;
    double ioBufferDuration = 0.02; // seconds
    double sampleRate = 48000.0;
    int inputNumberOfChannels = 1;
    int outputNumberOfChannels = 1;

    // The engine's standard set-up for calls.
    static RTCAudioSessionConfiguration webRTCConfiguration() { return {}; }
};

} // namespace halyard
