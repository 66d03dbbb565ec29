#pragma once

#include <QtGlobal>

// What the test process holds, from /proc.
namespace halyard::test {

// How many entries a /proc folder has: threads under "/proc/self/task", descriptors under "/proc/self/fd".
qsizetype entriesOf(const char* path);

struct ProcessUsage {
    qsizetype threads = 0;
    qsizetype descriptors = 0;
    double residentMb = 0;

    // Now, after the pipelines being stopped have stopped and GLib's idle pool threads and the
    // allocator's free memory have been given back: what remains is what the process uses.
    static ProcessUsage now();
};

// Fails the running test when `after` holds more than `before` beyond a few threads, two descriptors
// and `slackMb` of memory: a leak grows with the repetitions between the two readings. Memory is not
// compared under AddressSanitizer, whose quarantine keeps what was freed.
void expectNoGrowth(const ProcessUsage& before, const ProcessUsage& after, double slackMb);

} // namespace halyard::test
