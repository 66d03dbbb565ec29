#pragma once

#include <QMap>
#include <QString>

// What the process uses, read from /proc.
namespace process {

// CPU time of all threads so far, in seconds.
double cpuSeconds();
int threadCount();
// The names of the process's threads (at most 15 characters each), with how many bear each.
QMap<QString, int> threadNames();
// After giving the memory the allocator holds free back to the system.
double residentMegabytes();
// As it is, with what the allocator holds free.
double residentMegabytesAsIs();
// The most the process has held resident since it started, or since resetPeakResident().
double peakResidentMegabytes();
// Starts the peak resident size over from the present size (which the peak then reads).
void resetPeakResident();

} // namespace process
