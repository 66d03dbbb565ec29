#pragma once

#include <QElapsedTimer>
#include <QTimer>

// Watches the thread it is made on while it lives, through a timer that ticks every `tickMs`: the
// longest time between two ticks (how long the thread was kept from its event loop, the tick itself
// included), and the most CPU time the thread used between two ticks (its longest piece of work; on a
// busy machine the first also counts time the thread waited for a core).
class StallMeter {
public:
    explicit StallMeter(int tickMs);

    // Both in ms, up to now.
    double longestGapMs();
    double longestWorkMs();

private:
    void tick();

    QTimer m_ticks;
    QElapsedTimer m_sinceTick;
    double m_cpuAtTickMs = 0;
    double m_longestGapMs = 0;
    double m_longestWorkMs = 0;
};
