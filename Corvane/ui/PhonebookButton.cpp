/*
 * Shows a tool button only while the directory holds a phonebook; a click or Ctrl+B opens a
 * PhonebookView as a popup, which placement positions from the button's global rectangle and the
 * screen's free area. A guarded pointer to the open sheet blocks a second sheet until the first
 * closes and deletes itself.
 */
#include "Corvane/ui/PhonebookButton.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/PhonebookView.h"
#include "Corvane/ui/Symbols.h"

#include "Corvane/office/Directory.h"

#include <QScreen>

#include <algorithm>

namespace corvane::ui {

PhonebookButton::PhonebookButton(Directory& directory, Board& board,
    std::function<void(const kit::Phonebook::Entry&)> choose, QWidget* parent)
    : QToolButton(parent)
    , m_directory(directory)
    , m_board(board)
    , m_choose(std::move(choose))
{
    setIcon(symbol(u"book.closed", palette().color(QPalette::ButtonText)));
    setAccessibleName(QStringLiteral("Phonebook"));
    setPlainToolTip(this, QStringLiteral("Phonebook"));
    setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    connect(this, &QToolButton::clicked, this, &PhonebookButton::openSheet);
    connect(&m_directory, &Directory::phonebookChanged, this, &PhonebookButton::follow);
    // Sets the starting visibility, since the signal above only reports later changes.
    follow();
}

void PhonebookButton::follow()
{
    setVisible(m_directory.phonebook().has_value());
}

void PhonebookButton::openSheet()
{
    // The QPointer goes null once a sheet closed with WA_DeleteOnClose is deleted, so a later
    // click can open a fresh one.
    if (m_sheet)
        return;
    auto* sheet = new PhonebookView(m_directory, m_board, m_choose, this);
    sheet->setWindowFlags(Qt::Popup);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const QRect button(mapToGlobal(QPoint(0, 0)), size());
    // Without a screen to fit (never on a desktop), the sheet opens as it wants under the button.
    const QRect room = screen() ? screen()->availableGeometry() : QRect(button.topLeft(), sheet->sizeHint());
    const QRect place = placement(button, sheet->sizeHint(), sheet->minimumSize(), room);
    // Lowers the sheet's minimum to the placed size, which is smaller only when the room is, so
    // setGeometry below keeps that size.
    sheet->setMinimumSize(sheet->minimumSize().boundedTo(place.size()));
    sheet->setGeometry(place);
    m_sheet = sheet;
    sheet->show();
}

QRect PhonebookButton::placement(
    const QRect& button, const QSize& wanted, const QSize& least, const QRect& room)
{
    const int below = room.bottom() - button.bottom();
    const int above = button.top() - room.top();
    // The sheet goes under the button when the wanted height fits below, or when below has at
    // least as much room as above. For example, 50 px below and 1000 px above for a 520 px sheet
    // puts it over the button.
    const bool under = below >= wanted.height() || below >= above;
    const int free = under ? below : above;
    const int height = std::min({wanted.height(), std::max(free, least.height()), room.height()});
    const int width = std::min(wanted.width(), room.width());
    // QRect::right() is left + width − 1, hence the +1. The clamp keeps a sheet centred on the
    // button from leaving the room.
    const int x = std::clamp(button.center().x() - width / 2, room.left(), room.right() + 1 - width);
    const int y = std::clamp(
        under ? button.bottom() + 1 : button.top() - height, room.top(), room.bottom() + 1 - height);
    return {x, y, width, height};
}

} // namespace corvane::ui
