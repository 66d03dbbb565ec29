#pragma once

#include <QLayout>
#include <QList>

namespace corvane::ui {

// A grid of as many equal columns as fit at a minimum width, filled row by row; each item keeps its
// own height and sits at the top of its cell.
class FlowGridLayout final : public QLayout {
public:
    FlowGridLayout(int minimumColumnWidth, int spacing, QWidget* parent = nullptr);
    ~FlowGridLayout() override;

    // The number of columns at `width`.
    int columnsAt(int width) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect`, moving them only when `place`; returns the height used.
    int arrange(const QRect& rect, bool place) const;

    int m_minimumColumnWidth;
    int m_spacing;
    QList<QLayoutItem*> m_items;
};

} // namespace corvane::ui
