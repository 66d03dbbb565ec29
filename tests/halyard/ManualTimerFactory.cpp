#include "ManualTimerFactory.h"

#include <algorithm>
#include <cmath>
#include <tuple>

class ManualTimerFactory::Timer final : public halyard::ScheduledTimer {
public:
    explicit Timer(std::weak_ptr<Entry> entry)
        : m_entry(std::move(entry))
    {
    }
    ~Timer() override { cancel(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void cancel() override
    {
        if (const std::shared_ptr<Entry> entry = m_entry.lock())
            entry->active = false;
    }
    bool isActive() const override
    {
        const std::shared_ptr<Entry> entry = m_entry.lock();
        return entry && entry->active;
    }

private:
    std::weak_ptr<Entry> m_entry;
};

std::unique_ptr<halyard::ScheduledTimer> ManualTimerFactory::schedule(
    std::chrono::milliseconds delay, std::function<void()> fire)
{
    auto entry = std::make_shared<Entry>(Entry {m_now + delay, m_nextOrder++, std::move(fire)});
    m_entries.push_back(entry);
    return std::make_unique<Timer>(entry);
}

void ManualTimerFactory::advance(double seconds)
{
    const std::chrono::milliseconds target
        = m_now + std::chrono::milliseconds(std::llround(seconds * 1000.0));
    for (;;) {
        m_entries.remove_if([](const std::shared_ptr<Entry>& entry) { return !entry->active; });
        const auto next = std::min_element(m_entries.begin(), m_entries.end(),
            [](const std::shared_ptr<Entry>& left, const std::shared_ptr<Entry>& right) {
                return std::tie(left->due, left->order) < std::tie(right->due, right->order);
            });
        if (next == m_entries.end() || (*next)->due > target)
            break;
        const std::shared_ptr<Entry> entry = *next;
        m_entries.erase(next);
        entry->active = false;
        m_now = entry->due;
        const std::function<void()> fire = std::move(entry->fire);
        fire();
    }
    m_now = target;
}

int ManualTimerFactory::pendingCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
        [](const std::shared_ptr<Entry>& entry) { return entry->active; }));
}

double ManualTimerFactory::nextDue() const
{
    double due = -1;
    for (const std::shared_ptr<Entry>& entry : m_entries) {
        const double at = double(entry->due.count()) / 1000.0;
        if (entry->active && (due < 0 || at < due))
            due = at;
    }
    return due;
}
