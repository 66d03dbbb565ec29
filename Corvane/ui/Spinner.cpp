/*
 * A fixed-size widget whose timer runs only between show and hide. The timer advances an angle
 * that paintEvent turns into a 100-degree arc over a faint ring.
 */
#include "Corvane/ui/Spinner.h"

#include "Corvane/ui/Look.h"

#include <QPainter>

namespace corvane::ui {

Spinner::Spinner(int side, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
{
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("Loading"));
    m_turn.setInterval(80);
    connect(&m_turn, &QTimer::timeout, this, [this]() {
        // 30 degrees every 80 ms: twelve steps, just under a second per turn.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is an eighth of the side but at least 1.5, so side 16 gives 2. The ellipse is
    // inset by it so the stroke stays inside the widget.
    const qreal line = std::max(1.5, m_side / 8.0);
    const QRectF area = QRectF(rect()).adjusted(line, line, -line, -line);
    painter.setPen(QPen(faintFill(palette()).darker(130), line));
    painter.drawEllipse(area);
    QPen arc(secondaryText(palette()), line);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    painter.drawArc(area, -m_angle * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_turn.start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_turn.stop();
}

} // namespace corvane::ui
