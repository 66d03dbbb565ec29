#pragma once

#include <QDateTime>

#include <chrono>
#include <memory>

namespace halyard {

// The time of day and a steady clock, read together. Instants that are written down (report times)
// come from the wall clock; every difference (durations, rates, ages) is taken on the steady clock,
// which a change of the machine's time does not move. Tests put a virtual clock in its place.
class Clock {
public:
    virtual ~Clock() = default;

    virtual QDateTime wallNow() const = 0;
    virtual std::chrono::milliseconds steadyNow() const = 0;

    // The machine's clocks. It keeps no state: one instance serves the whole process.
    static std::shared_ptr<Clock> system();
};

} // namespace halyard
