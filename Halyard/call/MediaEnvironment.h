#pragma once

#include <Halyard/time/TimerFactory.h>
#include <Halyard/gst/AudioPlayer.h>

#include <memory>

namespace halyard {

class RTCPeerConnectionFactory;

// What a call's media runs on: the WebRTC engine of its peers, the timers of its peer and call,
// and the output its ringtone and ringback tone play to. The defaults are the application's; tests
// and the simulator put a scripted or loopback engine, a virtual clock or a silent output in place.
struct MediaEnvironment {
    // None: the process's shared engine (Peer::factory()).
    std::shared_ptr<RTCPeerConnectionFactory> engine;
    std::shared_ptr<TimerFactory> timers = TimerFactory::system();
    AudioPlayer::Output toneOutput = AudioPlayer::Output::Speaker;
};

} // namespace halyard
