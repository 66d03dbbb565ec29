/*
 * Lays out exactly three widgets. A lead part sits on the left, with the main and trailing parts
 * beside it. All three share one line when their size hints fit; otherwise the trailing part drops
 * under the main part, right-aligned. Until setParts has supplied all three, count is below three
 * and every size and height is empty or zero. arrange does both the measuring (heightForWidth and
 * the size hints) and the placing (setGeometry), so the reported heights match the placement. The
 * layout owns the three items and deletes them.
 */
#include "Corvane/ui/WrapRowLayout.h"

#include <QWidget>

#include <algorithm>

namespace corvane::ui {

namespace {

enum Part { lead, main, trailing };
// Between the main part and the trailing part on a line of their own.
constexpr int lineSpacing = 8;

int heightAt(const QLayoutItem* item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

} // namespace

WrapRowLayout::WrapRowLayout(int spacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapRowLayout::~WrapRowLayout()
{
    for (QLayoutItem* part : m_parts)
        delete part;
}

void WrapRowLayout::setParts(QWidget* leadWidget, QWidget* mainWidget, QWidget* trailingWidget)
{
    QWidget* parts[] = {leadWidget, mainWidget, trailingWidget};
    for (int i = 0; i < 3; ++i) {
        // setParts may be called only once, on an empty layout.
        Q_ASSERT(!m_parts[i]);
        // Makes the widget a child of the layout's parent widget.
        addChildWidget(parts[i]);
        m_parts[i] = new QWidgetItem(parts[i]);
    }
    invalidate();
}

void WrapRowLayout::addItem(QLayoutItem* item)
{
    // Parts come through setParts() only.
    delete item;
}

QLayoutItem* WrapRowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_parts[index] : nullptr;
}

QLayoutItem* WrapRowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* taken = m_parts[index];
    // The parts after it move up, as in any layout.
    for (int i = index; i < 2; ++i)
        m_parts[i] = m_parts[i + 1];
    // Shifting the parts and nulling the last slot keeps the remaining parts at the front, where
    // count and itemAt expect them.
    m_parts[2] = nullptr;
    invalidate();
    return taken;
}

int WrapRowLayout::count() const
{
    return int(std::count_if(std::begin(m_parts), std::end(m_parts), [](QLayoutItem* p) { return p; }));
}

int WrapRowLayout::innerWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return width - margins.left() - margins.right();
}

bool WrapRowLayout::isOneLine(int width) const
{
    if (count() < 3)
        return true;
    // Width 400, lead 40 and spacing 6 leave 354. A main part of 200, plus 6, plus a trailing part
    // of 100 needs 306, so everything fits on one line.
    const int room = innerWidth(width) - m_parts[lead]->sizeHint().width() - m_spacing;
    return room >= m_parts[main]->sizeHint().width() + m_spacing + m_parts[trailing]->sizeHint().width();
}

int WrapRowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrapRowLayout::sizeHint() const
{
    if (count() < 3)
        return {};
    const QMargins margins = contentsMargins();
    // The width with all three parts side by side at their hints, separated by two spacings.
    const int width = margins.left() + margins.right() + m_parts[lead]->sizeHint().width()
        + m_parts[main]->sizeHint().width() + m_parts[trailing]->sizeHint().width() + 2 * m_spacing;
    return {width, heightForWidth(width)};
}

QSize WrapRowLayout::minimumSize() const
{
    if (count() < 3)
        return {};
    const QMargins margins = contentsMargins();
    // The trailing part under the main part.
    const int width = margins.left() + margins.right() + m_parts[lead]->sizeHint().width() + m_spacing
        + std::max(m_parts[main]->minimumSize().width(), m_parts[trailing]->sizeHint().width());
    return {width, heightForWidth(width)};
}

void WrapRowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapRowLayout::arrange(const QRect& rect, bool place) const
{
    if (count() < 3)
        return 0;
    const QMargins margins = contentsMargins();
    const QRect inner = rect.marginsRemoved(margins);
    const int leadWidth = m_parts[lead]->sizeHint().width();
    const int left = inner.left() + leadWidth + m_spacing;
    // Clamped so that a rect narrower than the lead part gives zero room, never a negative width.
    const int room = std::max(0, inner.right() + 1 - left);
    const QSize trailingSize = m_parts[trailing]->sizeHint();
    // The lead part's minimum height is used, so it does not make the row taller than it needs to
    // be.
    const int leadHeight = m_parts[lead]->minimumSize().height();

    int height = 0;
    QRect mainArea;
    QRect trailingArea;
    if (isOneLine(rect.width())) {
        // The main part gets what is left after the trailing part and one spacing. With room 354,
        // trailing 100 and spacing 6, that is 248.
        const int mainWidth = room - m_spacing - trailingSize.width();
        const int mainHeight = heightAt(m_parts[main], mainWidth);
        height = std::max({leadHeight, mainHeight, trailingSize.height()});
        // Centred vertically in the row: a row 40 high and a main part 20 high put its top 10
        // below inner.top().
        mainArea = QRect(left, inner.top() + (height - mainHeight) / 2, mainWidth, mainHeight);
        trailingArea = QRect(QPoint(inner.right() + 1 - trailingSize.width(),
                                 inner.top() + (height - trailingSize.height()) / 2),
            trailingSize);
    } else {
        const int mainHeight = heightAt(m_parts[main], room);
        // On two lines the main part takes all the room, and the trailing part goes lineSpacing
        // below it, narrowed to room if it is wider.
        height = std::max(leadHeight, mainHeight + lineSpacing + trailingSize.height());
        mainArea = QRect(left, inner.top(), room, mainHeight);
        trailingArea = QRect(QPoint(inner.right() + 1 - std::min(room, trailingSize.width()),
                                 mainArea.bottom() + 1 + lineSpacing),
            QSize(std::min(room, trailingSize.width()), trailingSize.height()));
    }
    if (place) {
        // The lead part spans the whole row height, whether the row is one line or two.
        m_parts[lead]->setGeometry(QRect(inner.left(), inner.top(), leadWidth, height));
        m_parts[main]->setGeometry(mainArea);
        m_parts[trailing]->setGeometry(trailingArea);
    }
    // The result includes the top and bottom margins, because heightForWidth returns it unchanged.
    return height + margins.top() + margins.bottom();
}

} // namespace corvane::ui
