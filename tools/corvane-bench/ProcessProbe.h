#pragma once

// What the process uses, read from /proc.
namespace process {

// CPU time of all threads so far, in seconds.
double cpuSeconds();
int threadCount();
// After giving the memory the allocator holds free back to the system.
double residentMegabytes();

} // namespace process
