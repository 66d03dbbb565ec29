#pragma once

#include "kit/Phonebook.h"

#include <functional>

class QWidget;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

// The office screens that the linked screen and the dial screen show: each function makes a new widget
// that follows the model by itself, owned by `parent`. The place of a screen that does not exist
// returns null, and the screen that would hold it leaves its place empty.
struct OfficeScreens {
    // The console column, shown beside or below the phone column while the console is there.
    static QWidget* console(AppModel& model, QWidget* parent);
    // The voicemail list under the dial or call screen, shown while the extension has a voicemail box.
    static QWidget* voicemail(AppModel& model, QWidget* parent);
    // The dial screen's phonebook button (with its popover and keyboard shortcut); `choose` gets the
    // entry the user picked.
    static QWidget* phonebookButton(
        AppModel& model, std::function<void(const kit::Phonebook::Entry&)> choose, QWidget* parent);
};

} // namespace corvane::ui
