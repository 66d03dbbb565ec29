#include "Corvane/ui/PhonebookRow.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/OneLineLabel.h"
#include "Corvane/ui/Stacks.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace corvane::ui {

QString PhonebookRow::symbolOf(kit::Phonebook::Entry::Kind kind)
{
    switch (kind) {
    case kit::Phonebook::Entry::Kind::contact:
        return QStringLiteral("building.2");
    case kit::Phonebook::Entry::Kind::mobile:
        return QStringLiteral("iphone");
    case kit::Phonebook::Entry::Kind::extension:
        return QStringLiteral("person");
    }
    return QStringLiteral("person");
}

PhonebookRow::PhonebookRow(const kit::Phonebook::Entry& entry, std::function<void()> choose, QWidget* parent)
    : Card(6, parent)
    , m_entry(entry)
    , m_choose(std::move(choose))
{
    setFilled(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // One element for assistive technology: name, detail and number.
    setAccessibleName(QStringList {entry.name, entry.detail, entry.number}.join(QStringLiteral(", ")));

    const QPalette& pal = parent ? parent->palette() : palette();
    QHBoxLayout* layout = hstack(10, this);
    layout->setContentsMargins(8, 5, 8, 5);
    QLabel* icon = symbolLabel(symbolOf(entry.kind), secondaryText(pal), 16);
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    QVBoxLayout* names = vstack(1);
    names->addWidget(new OneLineLabel(entry.name));
    if (!entry.detail.isEmpty()) {
        auto* detail = new OneLineLabel(entry.detail);
        setTextStyle(detail, TextStyle::caption);
        setTextColor(detail, secondaryText(pal));
        names->addWidget(detail);
    }
    layout->addLayout(names, 1);
    layout->addSpacing(8 - layout->spacing());
    layout->addWidget(plainLabel(entry.number, TextStyle::body, secondaryText(pal)));
}

void PhonebookRow::enterEvent(QEnterEvent* event)
{
    Card::enterEvent(event);
    m_hovering = true;
    showHighlight();
}

void PhonebookRow::leaveEvent(QEvent* event)
{
    Card::leaveEvent(event);
    m_hovering = false;
    showHighlight();
}

void PhonebookRow::focusInEvent(QFocusEvent* event)
{
    Card::focusInEvent(event);
    showHighlight();
}

void PhonebookRow::focusOutEvent(QFocusEvent* event)
{
    Card::focusOutEvent(event);
    showHighlight();
}

void PhonebookRow::showHighlight()
{
    setFilled(m_hovering || hasFocus());
}

void PhonebookRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_choose();
        return;
    }
    Card::mouseReleaseEvent(event);
}

void PhonebookRow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        m_choose();
        return;
    }
    Card::keyPressEvent(event);
}

} // namespace corvane::ui
