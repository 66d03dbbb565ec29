#pragma once

namespace halyard {

// The source a local audio track takes its sound from (the microphone, or what the engine was set up with).
class RTCAudioSource {
public:
    virtual ~RTCAudioSource() = default;
};

} // namespace halyard
