#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace halyard {

// A pending one-shot timer. Releasing it cancels it: a timer fires only while someone holds it.
class ScheduledTimer {
public:
    virtual ~ScheduledTimer() = default;
    virtual void cancel() = 0;
    // Scheduled, not yet fired or cancelled.
    virtual bool isActive() const = 0;
};

// Makes the one-shot timers of the calls and their peers, on the main thread. The system factory
// runs on the event loop; tests put a manual clock in its place so that the timing rules run in
// virtual time.
class TimerFactory {
public:
    virtual ~TimerFactory() = default;

    // Runs `fire` once, on the thread that scheduled it, `delay` from now.
    virtual std::unique_ptr<ScheduledTimer> schedule(
        std::chrono::milliseconds delay, std::function<void()> fire)
        = 0;

    // Timers of the event loop. It keeps no state: one instance serves the whole process.
    static std::shared_ptr<TimerFactory> system();
};

} // namespace halyard
