#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>

// A process of the app as a user meets it, on a desktop of its own. Linking: the app runs there for
// the first time, opened with corvane-sim's enrolment link; its window asks whether to link, a second
// later the user agrees, and the app enrols, stores the link in the keychain, fetches the profile and
// connects its line to the gateway. Linked: the app starts again on that desktop, reads its link and
// connects at once. Then, in both, a second after the line is ready the user dials the simulator's far
// end, which answers, and sound flows for half a second. The figures are in ms.
struct FirstConnect {
    // From the program's start to the window's first paint.
    double shownMs = 0;
    // The longest time the window's thread was kept from its event loop from the first paint to the
    // line's being ready, and from then to half a second of sound after the call went active.
    double connectStallMs = 0;
    double callStallMs = 0;
};

struct FirstConnects {
    QList<FirstConnect> linking;
    QList<FirstConnect> linked;
};

// The option that makes this program such an app process, followed by the enrolment link to open
// (none: the app is linked already). Runs the app's start as its entry does, on the engine with a tone
// for a microphone and no speaker (127.0.0.1 only), prints the figures as one line, and returns the
// process's exit code. `sinceStart` runs from the program's start.
extern const QString kFirstConnectChild;
int runFirstConnectChild(int argc, char** argv, const QElapsedTimer& sinceStart);

// Measured on `runs` fresh desktops, a linking then a linked app process on each; each run's figures
// are printed on the standard error as it ends. Runs that did not get through are left out. With
// `stallStacks`, each process prints the stacks of its window thread's blocks (see StallStacks), which
// take their own time: the figures of such runs are not to be taken.
FirstConnects firstConnectsInFreshProcesses(int runs, bool stallStacks = false);
