#pragma once

#include <QWidget>

namespace corvane::ui {

// A block on a faint rounded background: a call row, a person, a voicemail message. Without its fill
// it draws nothing (a list row that only fills while the pointer is over it).
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(int radius = 10, QWidget* parent = nullptr);

    void setFilled(bool filled);
    bool isFilled() const { return m_filled; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_radius;
    bool m_filled = true;
};

} // namespace corvane::ui
