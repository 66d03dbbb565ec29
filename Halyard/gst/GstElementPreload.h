#pragma once

#include <QStringList>

namespace halyard {

// Loads the plug-ins behind the elements `names` and readies their classes on a worker thread, and
// returns at once. A plug-in loads on first use, which for the codecs means pulling in large
// libraries: done here at the engine's start, it keeps that wait off the thread that later builds a
// call's pipeline. Names that are not installed, or already loaded, are passed over.
//
// The worker is a thread of the preload's own, not the process's shared pool, whose threads the
// window's painting waits for. Each load holds the dynamic loader's lock, which any other thread
// also needs to start a thread, register a thread-local, or load a library: while a PreloadHold
// lives, the loading waits (a load under way ends first), and it goes on once the last hold is gone.
// What is still to load when the application ends is left.
void preloadElements(const QStringList& names);

// Holds back the loading of preloadElements() while it lives. Any thread.
class PreloadHold {
public:
    PreloadHold();
    ~PreloadHold();
    PreloadHold(const PreloadHold&) = delete;
    PreloadHold& operator=(const PreloadHold&) = delete;
};

// Whether a PreloadHold lives now.
bool preloadHeld();

} // namespace halyard
