#pragma once

// A test sink that plays into nothing and whose stop blocks, the way a sound server's sink blocks that
// waits on the server's lock: each stop (PAUSED to READY) waits 5 s, or until release(). It is
// registered as "corvanestucksink", an audio sink ranked above every other, so that the automatic
// audio sink picks it too.
namespace halyard::test::stuckSink {

constexpr char kName[] = "corvanestucksink";

// Registers the element with GStreamer, its stops blocking from now on; true when it is there.
bool install();
// How many stuck sinks have started (READY to PAUSED) in the process.
int started();
// How many stuck sinks are inside their stop now.
int waiting();
// From now on every stop goes on at once, those waiting included.
void release();

} // namespace halyard::test::stuckSink
