/*
 * Implements the real timer factory: each schedule call creates a single-shot precise QTimer that
 * runs the callback once on the calling thread's event loop, wrapped in an object whose
 * destruction stops the timer.
 */
#include <Halyard/time/TimerFactory.h>

#include <QTimer>

namespace halyard {

namespace {

class EventLoopTimer final : public ScheduledTimer {
public:
    EventLoopTimer(std::chrono::milliseconds delay, std::function<void()> fire)
        : m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        // The QTimer itself is the context object, so the connection ends when the timer is
        // deleted; the callback is moved into the lambda.
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [fire = std::move(fire)]() { fire(); });
        m_timer->start(delay);
    }
    // The owner often releases its timer from inside the timer's own callback; the QTimer goes
    // once that callback has returned.
    ~EventLoopTimer() override
    {
        m_timer->stop();
        m_timer->deleteLater();
    }
    EventLoopTimer(const EventLoopTimer&) = delete;
    EventLoopTimer& operator=(const EventLoopTimer&) = delete;

    void cancel() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    QTimer* m_timer;
};

class EventLoopTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<ScheduledTimer> schedule(
        std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        return std::make_unique<EventLoopTimer>(delay, std::move(fire));
    }
};

} // namespace

std::shared_ptr<TimerFactory> TimerFactory::system()
{
    // Initialized once on first use; C++ makes that initialization thread-safe.
    static const std::shared_ptr<TimerFactory> factory = std::make_shared<EventLoopTimerFactory>();
    return factory;
}

} // namespace halyard
