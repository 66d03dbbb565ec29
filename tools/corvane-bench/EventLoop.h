#pragma once

#include <functional>

// Runs the event loop for `ms` milliseconds.
void runFor(int ms);
// Runs the event loop until `done` holds or `timeoutMs` has passed; whether it holds.
bool runUntil(const std::function<bool()>& done, int timeoutMs);
