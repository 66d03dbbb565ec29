/*
 * Paints a Mark. The colour comes from hue for the widget's palette on every paint, so a theme
 * change shows on the next repaint, and each shape is drawn to fill the widget's whole rect.
 */
#include "Corvane/ui/Mark.h"

#include "Corvane/ui/Symbols.h"

#include <QPainter>

namespace corvane::ui {

Mark::Mark(Look look, QWidget* parent)
    : QWidget(parent)
    , m_look(look)
{
}

void Mark::setLook(Look look)
{
    // An unchanged look skips the repaint.
    if (look == m_look)
        return;
    m_look = look;
    update();
}

void Mark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = hue(m_look.hue, palette());
    const QRectF area(rect());
    switch (m_look.shape) {
    case Shape::disc:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(area);
        break;
    case Shape::moon:
        symbol(u"moon.fill", color).paint(&painter, rect());
        break;
    case Shape::ring:
        // The line lies inside the frame.
        painter.setPen(QPen(color, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The 1.5-pixel pen is centred on the path, so an inset of half its width keeps the stroke
        // inside the frame.
        painter.drawEllipse(area.adjusted(0.75, 0.75, -0.75, -0.75));
        break;
    case Shape::bar:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // A bar gets 2-pixel corner radii.
        painter.drawRoundedRect(area, 2, 2);
        break;
    }
}

} // namespace corvane::ui
