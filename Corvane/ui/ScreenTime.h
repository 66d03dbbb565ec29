#pragma once

#include <Halyard/time/Clock.h>
#include <Halyard/time/TimerFactory.h>

#include <memory>

namespace corvane::ui {

// The clock the screens read and the timers their running times tick on; tests put a virtual clock in
// both places.
struct ScreenTime {
    std::shared_ptr<halyard::Clock> clock = halyard::Clock::system();
    std::shared_ptr<halyard::TimerFactory> timers = halyard::TimerFactory::system();
};

} // namespace corvane::ui
