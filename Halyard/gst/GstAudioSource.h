#pragma once

#include <Halyard/rtc/RTCAudioSource.h>

namespace halyard {

// The engine's local audio source. What it plays is chosen by the factory's options; each connection
// that sends a track of this source builds its own capture branch from them.
class GstAudioSource final : public RTCAudioSource { };

} // namespace halyard
