#include "Corvane/ui/PhonebookButton.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/PhonebookView.h"
#include "Corvane/ui/Symbols.h"

#include "Corvane/office/Directory.h"

#include <QScreen>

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
    follow();
}

void PhonebookButton::follow()
{
    setVisible(m_directory.phonebook().has_value());
}

void PhonebookButton::openSheet()
{
    if (m_sheet)
        return;
    auto* sheet = new PhonebookView(m_directory, m_board, m_choose, this);
    sheet->setWindowFlags(Qt::Popup);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->resize(sheet->sizeHint());
    // Under the button, kept on its screen.
    QPoint place = mapToGlobal(QPoint(width() / 2 - sheet->width() / 2, height()));
    if (const QScreen* shown = screen()) {
        const QRect room = shown->availableGeometry();
        place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - sheet->width())));
        place.setY(std::clamp(place.y(), room.top(), std::max(room.top(), room.bottom() - sheet->height())));
    }
    sheet->move(place);
    m_sheet = sheet;
    sheet->show();
}

} // namespace corvane::ui
