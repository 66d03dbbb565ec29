#pragma once

class QAction;
class QMenu;
class QMenuBar;

namespace corvane {

class Phone;

// The "Call" menu: answer, decline or hang up, mute, hold or resume, and park the phone's one call from
// the keyboard (Ctrl+Shift with A, H, M, L, P). Its titles and enabled states follow the phone.
struct CallCommands {
    Phone& phone;

    // Adds the menu to `bar` and returns it; the phone must outlive it.
    QMenu* install(QMenuBar& bar) const;
};

} // namespace corvane
