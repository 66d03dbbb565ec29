/*
 * A timer ticking on the watched thread runs tick(), which compares the wall time and the thread's
 * CPU time with those at the previous tick and keeps the largest of each. Both getters tick first,
 * so they include the span still open.
 */
#include "StallMeter.h"

#include <algorithm>
#include <ctime>

namespace {

// The calling thread's CPU time so far, in ms.
double threadCpuMs()
{
    timespec now {};
    // Measures only the calling thread, so the meter must be made and read on the thread it
    // watches.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

StallMeter::StallMeter(int tickMs)
{
    m_ticks.setTimerType(Qt::PreciseTimer);
    m_ticks.setInterval(tickMs);
    QObject::connect(&m_ticks, &QTimer::timeout, &m_ticks, [this]() { tick(); });
    m_sinceTick.start();
    m_cpuAtTickMs = threadCpuMs();
    m_ticks.start();
}

double StallMeter::longestGapMs()
{
    // A block still running when asked counts too.
    tick();
    return m_longestGapMs;
}

double StallMeter::longestWorkMs()
{
    tick();
    return m_longestWorkMs;
}

void StallMeter::tick()
{
    const double cpu = threadCpuMs();
    // With ticks at 1000 ms and 1052 ms, the gap is 52 ms.
    m_longestGapMs = std::max(m_longestGapMs, double(m_sinceTick.nsecsElapsed()) / 1e6);
    m_longestWorkMs = std::max(m_longestWorkMs, cpu - m_cpuAtTickMs);
    m_sinceTick.restart();
    m_cpuAtTickMs = cpu;
}
