#pragma once

// Test elements whose stop blocks, the way a sound server's sink or source blocks that waits on the
// server's lock: each stop (PAUSED to READY) waits 5 s, or until release().
//   "corvanestucksink": a fake sink that plays in real time. It is an audio sink ranked above every
//       other, so that the automatic audio sink picks it too.
//   "corvanestucksrc": audiotestsrc, with the same properties.
namespace halyard::test::stuck {

constexpr char kSink[] = "corvanestucksink";
constexpr char kSource[] = "corvanestucksrc";

// Registers both elements with GStreamer, their stops blocking from now on; true when they are there.
bool install();
// How many stuck elements have started (READY to PAUSED) in the process.
int started();
// How many stuck elements are inside their stop now.
int waiting();
// From now on every stop goes on at once, those waiting included.
void release();

} // namespace halyard::test::stuck
