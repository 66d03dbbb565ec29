#pragma once

#include <QColor>
#include <QLabel>

namespace corvane::ui {

// A short plain text on a filled capsule: "3 new", a mailbox's name, "New".
class Badge final : public QLabel {
    Q_OBJECT
public:
    Badge(const QString& text, const QColor& fill, const QColor& textColor, QWidget* parent = nullptr);

    QColor fill() const { return m_fill; }
    void setFill(const QColor& fill);
    // Room around the text, left and right, top and bottom.
    void setPadding(int horizontal, int vertical);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
};

} // namespace corvane::ui
