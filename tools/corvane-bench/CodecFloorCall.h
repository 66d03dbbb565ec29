#pragma once

#include <memory>

// The codec floor of a call: two bare GStreamer pipelines, one per end, each encoding a live tone
// with G.722 in 20 ms packets, sending it as RTP over UDP on 127.0.0.1 to the other, and playing what
// it receives through a jitter buffer and the decoder into a clock-synchronised sink. No ICE, no DTLS-SRTP,
// no echo cancelling, no mixing: what any G.722 call must do.
class CodecFloorCall {
public:
    // A running call; none when a pipeline could not start.
    static std::unique_ptr<CodecFloorCall> start(int jitterBufferLatencyMs);
    ~CodecFloorCall();
    CodecFloorCall(const CodecFloorCall&) = delete;
    CodecFloorCall& operator=(const CodecFloorCall&) = delete;

    struct Ends;

private:
    CodecFloorCall();
    std::unique_ptr<Ends> m_ends;
};
