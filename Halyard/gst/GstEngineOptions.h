#pragma once

#include <QString>

namespace halyard {

// How the GStreamer engine meets the machine: where local audio comes from, where received audio goes,
// and which addresses ICE may use. The app keeps the defaults; tests and the simulator play a tone or
// silence, discard what they receive and stay on the loopback address.
struct GstEngineOptions {
    enum class AudioInput {
        Microphone, // the desktop's default input
        TestTone, // a sine at toneFrequency
        Silence,
    };
    enum class AudioOutput {
        Speaker, // the desktop's default output
        Discard, // played into nothing, in real time
    };

    AudioInput audioInput = AudioInput::Microphone;
    // The source of the desktop's default input, as a GStreamer description.
    QString microphone = QStringLiteral("autoaudiosrc");
    double toneFrequency = 440.0;
    AudioOutput audioOutput = AudioOutput::Speaker;
    // For tests that need a sink of their own: the factory name of the element received audio plays
    // into, in place of audioOutput's. Empty: audioOutput's.
    QString playbackSink;
    // Gather candidates on 127.0.0.1 only, so that local peers never send to the machine's other addresses.
    bool loopbackOnly = false;
    // Time the receive side buffers against network jitter: stalls and bursts shorter than this are
    // not heard, and every received sound is played this much later. 60 ms takes the hiccups of a
    // busy desktop or a Wi-Fi link in power save, and keeps a call well inside the 150 ms one-way
    // delay under which talk stays natural.
    int jitterBufferLatencyMs = 60;
    // Echo cancelling of what the microphone hears from the speaker.
    bool echoCancellation = true;
    // Sends what it receives back, mixed with its own input: a far end that echoes (the simulator's).
    // Needs echo cancelling off, or the echo is cancelled.
    bool echoReceived = false;
    // How long a connected path may bring nothing at all from the far end (audio, RTCP, DTLS) before
    // the connection reads disconnected, and then failed for good: a far end that vanished without a
    // word, or a path broken on the way in, is noticed about as soon as a browser notices it, and the
    // call's recovery starts. Anything received puts a disconnected connection back to connected.
    // The first is also the far end's RTCP report interval (5 s for audio), which RTCP spreads over half
    // to one and a half times itself: while the far end's reports come that often, its path does not
    // read disconnected, though its audio has stopped.
    int silenceDisconnectMs = 5000;
    int silenceFailMs = 30000;
};

} // namespace halyard
