/*
 * A plain-text label that recomputes its seconds from the clock at every redraw and, while shown,
 * redraws once a second through a timer that each tick schedules anew.
 */
#include "Corvane/ui/RunningTime.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/MinutesSeconds.h"

#include <QEvent>
#include <QPointer>

namespace corvane::ui {

RunningTime::RunningTime(Direction direction, const QDateTime& moment, ScreenTime time, QWidget* parent)
    : QLabel(parent)
    , m_direction(direction)
    , m_moment(moment)
    , m_time(std::move(time))
{
    setTextFormat(Qt::PlainText);
    redraw();
}

RunningTime::~RunningTime() = default;

void RunningTime::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    tick();
}

void RunningTime::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    m_next.reset();
}

void RunningTime::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        redraw();
}

void RunningTime::tick()
{
    redraw();
    // The QPointer makes a tick that fires after the label is gone do nothing.
    m_next = m_time.timers->schedule(std::chrono::seconds(1), [self = QPointer<RunningTime>(this)]() {
        if (self)
            self->tick();
    });
}

void RunningTime::redraw()
{
    // msecsTo gives now minus the moment. For `until` with the moment 45 s ahead, passed is -45
    // and shown is 45. Urgency starts below 30 and holds once shown turns negative.
    const double passed = double(m_moment.msecsTo(m_time.clock->wallNow())) / 1000.0;
    const double shown = m_direction == Direction::since ? passed : -passed;
    m_urgent = m_direction == Direction::until && shown < urgentBelow;
    setText(formatMinutesSeconds(shown));
    // The parent's palette is used because setTextColor rewrites this label's own palette, which
    // would feed back its last colour; a parent change therefore redraws.
    const QPalette& inherited = parentWidget() ? parentWidget()->palette() : palette();
    setTextColor(this,
        m_fixedColor   ? *m_fixedColor
            : m_urgent ? hue(Hue::orange, inherited)
                       : secondaryText(inherited));
}

void RunningTime::setMoment(const QDateTime& moment)
{
    if (moment == m_moment)
        return;
    m_moment = moment;
    redraw();
}

void RunningTime::setFixedColor(const QColor& color)
{
    m_fixedColor = color;
    redraw();
}

} // namespace corvane::ui
