#pragma once

#include <QList>

// Calls placed by the voice client (on the engine, a tone for a microphone, 127.0.0.1 only) through
// corvane-sim's gateway to its far end, in this process: the time from dialling to ACTIVE of each,
// in milliseconds. Empty when the client could not register.
QList<double> dialToActiveThroughSimulator(int calls);
