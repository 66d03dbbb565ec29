#pragma once

#include <QList>
#include <QString>

#include <optional>

// How long the main thread is kept from its event loop, at the longest, while a process places calls
// on the engine: its first call, and a later one. The engine starts as the app's does (its factory is
// made), the process then idles for a few seconds as the app does before the user dials.
struct FirstCallStall {
    double firstMs = 0;
    double laterMs = 0;
};

// Measured in this process, which must not have placed a call yet. None when a call did not connect.
std::optional<FirstCallStall> measureFirstCallStall();
// Measured in `runs` fresh processes of this program, each started with `childOption`.
QList<FirstCallStall> firstCallStallsInFreshProcesses(int runs, const QString& childOption);
// The line a child process prints, and its reading.
QString firstCallStallLine(const FirstCallStall& stall);
