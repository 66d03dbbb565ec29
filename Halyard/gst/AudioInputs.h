#pragma once

#include <Halyard/gst/GstEngineOptions.h>

namespace halyard {

// Whether an engine made with `options` has something to record from: its test tone or silence, or at
// least one of the desktop's audio inputs (the monitor of an output is not one). Asks the desktop's
// sound server each time; without one there is no input.
bool hasAudioInput(const GstEngineOptions& options);

} // namespace halyard
