#pragma once

// What the process uses, read from /proc.
namespace process {

// CPU time of all threads so far, in seconds.
double cpuSeconds();
int threadCount();
double residentMegabytes();

} // namespace process
