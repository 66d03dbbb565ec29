#pragma once

#include <QLayout>

namespace corvane::ui {

// A row of three parts: a lead that runs the row's whole height (a call's coloured bar), a main part
// that takes the width left, and a trailing part at the right edge (times and buttons). When the row is
// too narrow for the whole main part beside the whole trailing part, the trailing part goes on a line
// of its own under the main part, still at the right edge: every button stays whole, and the main
// part's text is cut only when the row is narrower than the text itself.
class WrapRowLayout final : public QLayout {
public:
    explicit WrapRowLayout(int spacing, QWidget* parent = nullptr);
    ~WrapRowLayout() override;

    // The three parts, each set once; the layout's widget becomes their parent.
    void setParts(QWidget* lead, QWidget* main, QWidget* trailing);
    // Whether the trailing part sits beside the main part when the row is `width` wide.
    bool isOneLine(int width) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Where the parts go in `rect` (the whole row, margins included); returns the height used.
    int arrange(const QRect& rect, bool place) const;
    int innerWidth(int width) const;

    int m_spacing;
    QLayoutItem* m_parts[3] = {nullptr, nullptr, nullptr};
};

} // namespace corvane::ui
