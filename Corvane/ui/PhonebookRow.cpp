/*
 * Draws one phonebook entry as a focusable card row. It emits chosen with its own copy of the
 * entry on a left click released inside it, or on Return, Enter or Space. The fill follows the
 * pointer through enterEvent and leaveEvent, and symbolName maps each entry kind to the symbol
 * drawn at the row's font height.
 */
#include "Corvane/ui/PhonebookRow.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/OneLineLabel.h"
#include "Corvane/ui/Symbols.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace corvane::ui {

PhonebookRow::PhonebookRow(const kit::Phonebook::Entry& entry, QWidget* parent)
    : Card(6, parent)
    , m_entry(entry)
{
    setFilled(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the row, but a click does not focus it.
    setFocusPolicy(Qt::TabFocus);
    // One element for assistive technology: name, detail and number.
    setAccessibleName(QStringList {entry.name, entry.detail, entry.number}.join(QStringLiteral(", ")));

    const QColor secondary = secondaryText(palette());
    auto* icon = new QLabel(this);
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    // The symbol is a square one text line high, set in a fixed 20 px column so the names line up
    // across rows.
    const int side = fontMetrics().height();
    icon->setPixmap(symbol(symbolName(entry.kind), secondary).pixmap(side, side));

    auto* name = new OneLineLabel(entry.name, this);
    name->setObjectName(QStringLiteral("name"));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(name);
    // A row without detail keeps only the name, so it stays one line tall.
    if (!entry.detail.isEmpty()) {
        auto* detail = new OneLineLabel(entry.detail, this);
        detail->setObjectName(QStringLiteral("detail"));
        setTextStyle(detail, TextStyle::caption);
        setTextColor(detail, secondary);
        names->addWidget(detail);
    }

    QLabel* number = plainLabel(entry.number, this);
    number->setObjectName(QStringLiteral("number"));
    setTextColor(number, secondary);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(10);
    row->addWidget(icon);
    // The names take the spare width, and the number keeps its natural size at the right.
    row->addLayout(names, 1);
    row->addWidget(number);
}

QString PhonebookRow::symbolName(kit::Phonebook::Entry::Kind kind)
{
    switch (kind) {
    case kit::Phonebook::Entry::Kind::contact:
        return QStringLiteral("building.2");
    case kit::Phonebook::Entry::Kind::mobile:
        return QStringLiteral("iphone");
    case kit::Phonebook::Entry::Kind::extension:
        return QStringLiteral("person");
    }
    // Reached only for a value outside the three kinds; the empty name goes to symbol as it is.
    return {};
}

void PhonebookRow::enterEvent(QEnterEvent* event)
{
    Card::enterEvent(event);
    setFilled(true);
}

void PhonebookRow::leaveEvent(QEvent* event)
{
    Card::leaveEvent(event);
    setFilled(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void PhonebookRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Pressing on the row, dragging off and releasing outside it does not choose.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT chosen(m_entry);
        return;
    }
    Card::mouseReleaseEvent(event);
}

void PhonebookRow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT chosen(m_entry);
        return;
    }
    Card::keyPressEvent(event);
}

} // namespace corvane::ui
