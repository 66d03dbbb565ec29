#pragma once

#include <QStringList>

namespace halyard {

// Loads the plug-ins behind the elements `names` and readies their classes on a worker thread, and
// returns at once. A plug-in loads on first use, which for the codecs means pulling in large
// libraries: done here at the engine's start, it keeps that wait off the thread that later builds a
// call's pipeline. Names that are not installed, or already loaded, are passed over.
void preloadElements(const QStringList& names);

} // namespace halyard
