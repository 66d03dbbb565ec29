#pragma once

#include <Halyard/time/Clock.h>
#include <Halyard/time/TimerFactory.h>

#include <cstdint>
#include <list>
#include <memory>

// Timers on a virtual clock: nothing fires until the test advances the clock. Timers due at the
// same moment fire in the order they were scheduled; a timer scheduled by a firing one fires in
// the same advance when it falls due within it. As a Clock it reads the same virtual time: the
// steady clock starts at 0 and the wall clock at `wallStart`.
class ManualTimerFactory final : public halyard::TimerFactory, public halyard::Clock {
public:
    std::unique_ptr<halyard::ScheduledTimer> schedule(
        std::chrono::milliseconds delay, std::function<void()> fire) override;

    // Seconds since the factory was made.
    double now() const { return double(m_now.count()) / 1000.0; }
    // Moves the clock forward by `seconds`, firing every timer that falls due on the way.
    void advance(double seconds);
    // Timers scheduled and neither fired, cancelled nor released.
    int pendingCount() const;
    // When the next pending timer is due, in seconds on this clock; -1 when none is pending.
    double nextDue() const;

    QDateTime wallStart
        = QDateTime::fromString(QStringLiteral("2025-01-31T12:00:00.000Z"), Qt::ISODateWithMs);
    QDateTime wallNow() const override { return wallStart.addMSecs(m_now.count()); }
    std::chrono::milliseconds steadyNow() const override { return m_now; }

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::uint64_t order;
        std::function<void()> fire;
        bool active = true;
    };
    class Timer;

    std::chrono::milliseconds m_now {0};
    std::uint64_t m_nextOrder = 0;
    std::list<std::shared_ptr<Entry>> m_entries;
};
