/*
 * Places items in rows of equal-width columns, with the number of columns chosen from the width
 * available. arrange() both measures and places: heightForWidth() runs it without moving anything
 * and setGeometry() runs it with placing, so the height reported always matches the layout
 * applied. The layout owns its items and deletes any still held when it is destroyed.
 */
#include "Corvane/ui/FlowGridLayout.h"

#include <algorithm>

namespace corvane::ui {

FlowGridLayout::FlowGridLayout(int minimumColumnWidth, int spacing, QWidget* parent)
    : QLayout(parent)
    , m_minimumColumnWidth(minimumColumnWidth)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowGridLayout::~FlowGridLayout()
{
    qDeleteAll(m_items);
}

int FlowGridLayout::columnsAt(int width) const
{
    // With a 200 minimum and spacing 10, a width of 630 gives 640 / 210 = 3 columns. A width of
    // 100 gives 0, which is raised to 1.
    return std::max(1, (width + m_spacing) / (m_minimumColumnWidth + m_spacing));
}

void FlowGridLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowGridLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowGridLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowGridLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowGridLayout::sizeHint() const
{
    // The hint asks for one column's width and the height the items need there.
    return {m_minimumColumnWidth, heightForWidth(m_minimumColumnWidth)};
}

QSize FlowGridLayout::minimumSize() const
{
    // The height follows the width (heightForWidth): one column's height is no minimum.
    return {m_minimumColumnWidth, 0};
}

void FlowGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowGridLayout::arrange(const QRect& rect, bool place) const
{
    const int columns = columnsAt(rect.width());
    // At 630 wide with 3 columns and spacing 10, each column is (630 − 20) / 3 = 203 wide.
    const int columnWidth = std::max(1, (rect.width() - (columns - 1) * m_spacing) / columns);
    int top = rect.top();
    int used = 0;
    for (qsizetype first = 0; first < m_items.size(); first += columns) {
        int rowHeight = 0;
        for (qsizetype i = first; i < std::min(first + columns, m_items.size()); ++i) {
            QLayoutItem* item = m_items.at(i);
            const int height
                = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            if (place) {
                const int column = int(i - first);
                item->setGeometry(
                    QRect(rect.left() + column * (columnWidth + m_spacing), top, columnWidth, height));
            }
            rowHeight = std::max(rowHeight, height);
        }
        top += rowHeight + m_spacing;
        // The used height leaves out the spacing after the last row; with no items it stays 0.
        used = top - m_spacing - rect.top();
    }
    return used;
}

} // namespace corvane::ui
