#pragma once

#include <QString>

namespace halyard::gstreamer {

// Starts GStreamer for the process unless it runs; every part of the voice library that uses it starts it
// here. GStreamer's own crash handler is switched off first: a crash anywhere in the process then reads as
// what it is, rather than as the fault of a plug-in that happened to be loading. False, with the reason in
// `error` when one is given, when GStreamer cannot run here.
bool start(QString* error = nullptr);

} // namespace halyard::gstreamer
