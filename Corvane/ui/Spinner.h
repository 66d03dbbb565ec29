#pragma once

#include <QTimer>
#include <QWidget>

namespace corvane::ui {

// A small turning arc that shows work under way; it turns only while on screen.
class Spinner final : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int side = 16, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    int m_angle = 0;
    QTimer m_turn;
};

} // namespace corvane::ui
