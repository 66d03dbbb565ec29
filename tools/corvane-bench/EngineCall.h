#pragma once

#include <Halyard/gst/GstPeerConnectionFactory.h>
#include <Halyard/rtc/RTCAudioTrack.h>
#include <Halyard/rtc/RTCPeerConnection.h>

#include <memory>
#include <optional>

// One end of a call on the engine, as a call's peer builds it: a connection with the local track.
struct EnginePeer {
    std::shared_ptr<halyard::GstPeerConnectionFactory> factory;
    std::shared_ptr<halyard::RTCPeerConnection> connection;
    std::shared_ptr<halyard::RTCAudioTrack> track;

    static EnginePeer make(const halyard::GstEngineOptions& options);
};

// A call between two engine peers in this process, G.722 preferred, ICE the traditional way.
struct EngineCall {
    EnginePeer caller;
    EnginePeer callee;
    // From the caller's offer to both ends connected.
    double setupMs = 0;

    static std::optional<EngineCall> place(
        const halyard::GstEngineOptions& callerOptions, const halyard::GstEngineOptions& calleeOptions);
    void close();
};

// Options of a bench peer: on 127.0.0.1, playing `input`, discarding what it receives.
halyard::GstEngineOptions loopbackOptions(halyard::GstEngineOptions::AudioInput input);
