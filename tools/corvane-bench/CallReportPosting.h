#pragma once

#include <QList>

struct EngineCall;

// The main thread's time, in ms, to hand over one full final report: 360 intervals built from the
// statistics of `call` (a live engine call), 1,000 captured log lines with their contexts, posted to
// corvane-sim's report endpoint on 127.0.0.1. Each round waits for its report to arrive.
QList<double> mainThreadMsPerFullReport(EngineCall& call, int rounds);
