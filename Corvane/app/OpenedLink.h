#pragma once

#include <QUrl>

namespace corvane {

// The link the desktop asked this program to open: its first argument once the application object
// has taken its own options out (pass main's argc and argv as they are after it was built); empty
// when there is none. Every argument after the program's name is then wiped from the process's
// memory: a link may carry a one-use enrolment token, and every local user can read a running
// program's arguments for as long as it runs.
QUrl takeOpenedLink(int argc, char** argv);

} // namespace corvane
