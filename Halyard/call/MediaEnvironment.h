#pragma once

#include <Halyard/gst/AudioPlayer.h>
#include <Halyard/time/Clock.h>
#include <Halyard/time/TimerFactory.h>

#include <memory>

namespace halyard {

class CallReportUploader;
class RTCPeerConnectionFactory;

// What a call's media runs on: the WebRTC engine of its peers, the timers of its peer and call, the
// clock and uploader of its call report, and the output its ringtone and ringback tone play to. The
// defaults are the application's; tests and the simulator put a scripted or loopback engine, a
// virtual clock, a report endpoint of their own or a silent output in place.
struct MediaEnvironment {
    // None: the process's shared engine (Peer::factory()).
    std::shared_ptr<RTCPeerConnectionFactory> engine;
    std::shared_ptr<TimerFactory> timers = TimerFactory::system();
    std::shared_ptr<Clock> clock = Clock::system();
    // None: the process's uploader (CallReportUploader::shared()).
    std::shared_ptr<CallReportUploader> reportUploader;
    AudioPlayer::Output toneOutput = AudioPlayer::Output::Speaker;
};

} // namespace halyard
