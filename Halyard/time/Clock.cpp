/*
 * Provides the shared real clock: wall time in UTC and steady time as steady_clock milliseconds.
 */
#include <Halyard/time/Clock.h>

namespace halyard {

namespace {
class SystemClock final : public Clock {
public:
    QDateTime wallNow() const override { return QDateTime::currentDateTimeUtc(); }
    // Its epoch is unspecified, so the value only means something as a difference.
    std::chrono::milliseconds steadyNow() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};
} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace halyard
