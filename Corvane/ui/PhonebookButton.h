#pragma once

#include "Corvane/ui/PhonebookView.h"

#include "kit/Phonebook.h"

#include <QPointer>
#include <QToolButton>

#include <functional>

namespace corvane {
class Board;
class Directory;
} // namespace corvane

namespace corvane::ui {

// The dial screen's phonebook button: shown only while the phonebook model holds a phonebook, it opens
// the phonebook sheet in a popup under itself (also with Ctrl+B), a new sheet each time. The entry the
// user picks goes to `choose`. Main thread only.
class PhonebookButton final : public QToolButton {
    Q_OBJECT
public:
    PhonebookButton(Directory& directory, Board& board,
        std::function<void(const kit::Phonebook::Entry&)> choose, QWidget* parent = nullptr);

    // Opens the sheet, unless it is open.
    void openSheet();
    // Where the sheet opens for a button at `button` (both in screen coordinates): under the button, or
    // over it when there is more room there, centred on it; `wanted` in size, or as much of it as the
    // free `room` of the screen holds on that side but not less than `least` while the room has it;
    // always inside `room`.
    static QRect placement(const QRect& button, const QSize& wanted, const QSize& least, const QRect& room);
    // The open sheet; null while none is.
    PhonebookView* sheet() const { return m_sheet; }

private:
    void follow();

    Directory& m_directory;
    Board& m_board;
    std::function<void(const kit::Phonebook::Entry&)> m_choose;
    QPointer<PhonebookView> m_sheet;
};

} // namespace corvane::ui
