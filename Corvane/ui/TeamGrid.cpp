#include "Corvane/ui/TeamGrid.h"

#include "Corvane/ui/Stacks.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace corvane::ui {

namespace {

// The height a row of cards not made yet is taken to have, before any card is made.
constexpr int firstGuess = 64;

int heightAt(const QWidget* card, int width)
{
    return card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
}

} // namespace

TeamGrid::TeamGrid(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

TeamGrid::~TeamGrid()
{
    forgetAncestors();
}

int TeamGrid::columnsAt(int width)
{
    return std::max(1, (width + spacing) / (minimumColumnWidth + spacing));
}

void TeamGrid::setPeople(const QList<kit::Console::Person>& listed)
{
    // A number listed twice shows once: a card stands for one number.
    QList<kit::Console::Person> people;
    QSet<QString> numbers;
    for (const kit::Console::Person& person : listed) {
        if (!numbers.contains(person.number)) {
            numbers.insert(person.number);
            people.append(person);
        }
    }
    QHash<QString, PersonCard*> earlier;
    for (PersonCard* card : std::as_const(m_cards))
        earlier.insert(card->person().number, card);
    // As many cards as before, and every one still wanted, stay made.
    qsizetype made = std::min(people.size(), m_cards.size());
    for (qsizetype i = made; i < people.size(); ++i) {
        if (earlier.contains(people.at(i).number))
            made = i + 1;
    }
    QList<PersonCard*> cards;
    cards.reserve(made);
    for (qsizetype i = 0; i < made; ++i) {
        const kit::Console::Person& person = people.at(i);
        PersonCard* card = earlier.take(person.number);
        if (card) {
            if (card->person() != person)
                card->setPerson(person);
        } else {
            card = makeCard(person);
        }
        cards.append(card);
    }
    for (PersonCard* gone : std::as_const(earlier))
        retire(gone);
    m_people = people;
    m_cards = cards;
    contentChanged();
    makeCardsInView();
}

void TeamGrid::setPhone(PersonCard::Phone phone)
{
    m_phone = phone;
    for (PersonCard* card : std::as_const(m_cards))
        card->setPhone(phone);
}

PersonCard* TeamGrid::makeCard(const kit::Console::Person& person)
{
    auto* card = new PersonCard(person, m_phone, this);
    connect(card, &PersonCard::callWanted, this, [this, card]() { Q_EMIT callWanted(card->person()); });
    connect(card, &PersonCard::transferWanted, this,
        [this, card](bool askFirst) { Q_EMIT transferWanted(card->person(), askFirst); });
    card->show();
    return card;
}

int TeamGrid::heightForWidth(int width) const
{
    if (!m_heightAt || m_heightAt->first != width)
        m_heightAt = std::pair(width, arrange(width, false).height);
    return m_heightAt->second;
}

QSize TeamGrid::sizeHint() const
{
    return {minimumColumnWidth, heightForWidth(minimumColumnWidth)};
}

QSize TeamGrid::minimumSizeHint() const
{
    // The height follows the width (heightForWidth): one column's height is no minimum.
    return {minimumColumnWidth, 0};
}

TeamGrid::Rows TeamGrid::arrange(int width, bool place) const
{
    Rows rows;
    const int columns = columnsAt(width);
    const int columnWidth = std::max(1, (width - (columns - 1) * spacing) / columns);
    int top = 0;
    int madeRows = 0;
    int madeHeight = 0;
    for (qsizetype first = 0; first < m_people.size(); first += columns) {
        rows.tops.append(top);
        int rowHeight = 0;
        if (first < m_cards.size()) {
            for (qsizetype i = first; i < std::min(first + columns, m_cards.size()); ++i) {
                PersonCard* card = m_cards.at(i);
                const int height = heightAt(card, columnWidth);
                if (place) {
                    const int column = int(i - first);
                    card->setGeometry(QRect(column * (columnWidth + spacing), top, columnWidth, height));
                }
                rowHeight = std::max(rowHeight, height);
            }
            ++madeRows;
            madeHeight += rowHeight;
        } else {
            // Not made yet: as tall as the rows made so far, on average.
            rowHeight = madeRows ? madeHeight / madeRows : firstGuess;
        }
        top += rowHeight + spacing;
        rows.height = top - spacing;
    }
    return rows;
}

QRect TeamGrid::partOnScreen() const
{
    if (!isVisible())
        return {};
    // The grid may be about to grow (its cards are being made): what bounds the part on screen is the
    // viewport of the scroll area it is in, or its window, not its own height nor its parents'.
    QPoint offset;
    for (const QWidget* widget = this; widget->parentWidget(); widget = widget->parentWidget()) {
        offset += widget->pos();
        const QWidget* holder = widget->parentWidget();
        const auto* area = qobject_cast<const QAbstractScrollArea*>(holder->parentWidget());
        if (holder->isWindow() || (area && area->viewport() == holder))
            return QRect(0, 0, width(), QWIDGETSIZE_MAX) & QRect(-offset, holder->size());
    }
    return rect();
}

void TeamGrid::makeCardsInView()
{
    const QRect seen = partOnScreen();
    if (seen.isEmpty() || m_cards.size() >= m_people.size())
        return;
    const int wanted = seen.bottom() + std::max(seen.height(), 200);
    const int columns = columnsAt(width());
    const int columnWidth = std::max(1, (width() - (columns - 1) * spacing) / columns);
    // The first row with a card still to make, and its top.
    qsizetype row = m_cards.size() / columns;
    int top = arrange(width(), false).tops.value(row);
    bool made = false;
    while (m_cards.size() < m_people.size() && top <= wanted) {
        int rowHeight = 0;
        for (qsizetype i = row * columns; i < std::min(m_people.size(), (row + 1) * columns); ++i) {
            if (i >= m_cards.size())
                m_cards.append(makeCard(m_people.at(i)));
            rowHeight = std::max(rowHeight, heightAt(m_cards.at(i), columnWidth));
        }
        top += rowHeight + spacing;
        ++row;
        made = true;
    }
    if (made)
        contentChanged();
}

void TeamGrid::contentChanged()
{
    m_heightAt.reset();
    updateGeometry();
    arrange(width(), true);
}

bool TeamGrid::event(QEvent* event)
{
    // A card's size changed (a longer detail, its messages line).
    if (event->type() == QEvent::LayoutRequest)
        contentChanged();
    return QWidget::event(event);
}

void TeamGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
    makeCardsInView();
}

void TeamGrid::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchAncestors();
    makeCardsInView();
}

void TeamGrid::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    forgetAncestors();
}

bool TeamGrid::eventFilter(QObject* watched, QEvent* event)
{
    // Scrolling moves an ancestor; a taller window or viewport shows more.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        makeCardsInView();
    return QWidget::eventFilter(watched, event);
}

void TeamGrid::watchAncestors()
{
    forgetAncestors();
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        m_ancestors.append(ancestor);
        if (ancestor->isWindow())
            break;
    }
}

void TeamGrid::forgetAncestors()
{
    for (const QPointer<QWidget>& ancestor : std::as_const(m_ancestors)) {
        if (ancestor)
            ancestor->removeEventFilter(this);
    }
    m_ancestors.clear();
}

} // namespace corvane::ui
