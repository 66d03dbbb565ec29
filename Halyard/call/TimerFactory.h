#pragma once

// The timer seam moved below the call layer, where the diagnostics can use it too; code written
// against this place still builds.
#include <Halyard/time/TimerFactory.h>
