#pragma once

#include <QTimer>

#include <memory>
#include <thread>

// What the thread it is made on (the main thread) waits on when it is kept from its event loop. While
// it lives, a watcher thread notices each time that thread has gone `thresholdMs` without a turn of its
// event loop, and then takes its stack every `sampleMs` until the turn comes, and the other threads'
// stacks once, as the block starts (the thread that holds a lock the main thread waits for). The
// stacks are printed on the standard error when the watch ends, as the C library names their frames
// (a frame without a name gives its library and offset, for addr2line). Taking the stacks stops each
// thread for a moment: the blocks last longer than they would.
class StallStacks {
public:
    StallStacks(int thresholdMs, int sampleMs);
    ~StallStacks();
    StallStacks(const StallStacks&) = delete;
    StallStacks& operator=(const StallStacks&) = delete;

private:
    struct Watch;

    std::shared_ptr<Watch> m_watch;
    QTimer m_ticks;
    std::thread m_watcher;
};
