#pragma once

#include "Corvane/ui/ScreenTime.h"

#include <QDateTime>
#include <QLabel>

#include <memory>
#include <optional>

namespace halyard {
class ScheduledTimer;
}

namespace corvane::ui {

// The time since a moment (a call's length) or the time left until one (a parked call's recall),
// redrawn every second while on screen. A countdown turns orange in its last 30 seconds and stays so
// once the moment has passed.
class RunningTime final : public QLabel {
    Q_OBJECT
public:
    enum class Direction { since, until };

    static constexpr double urgentBelow = 30.0;

    RunningTime(Direction direction, const QDateTime& moment, ScreenTime time, QWidget* parent = nullptr);
    ~RunningTime() override;

    void setMoment(const QDateTime& moment);
    // A countdown with less than 30 seconds left.
    bool isUrgent() const { return m_urgent; }
    // Draws in `color` always, in place of the secondary colour and the orange of the last seconds.
    void setFixedColor(const QColor& color);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tick();
    void redraw();

    Direction m_direction;
    QDateTime m_moment;
    ScreenTime m_time;
    bool m_urgent = false;
    std::optional<QColor> m_fixedColor;
    std::unique_ptr<halyard::ScheduledTimer> m_next;
};

} // namespace corvane::ui
