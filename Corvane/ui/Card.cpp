/*
 * Paints the card's rounded background in the palette's faint fill unless the fill is switched
 * off, when the widget draws nothing; switching repaints only on an actual change.
 */
#include "Corvane/ui/Card.h"

#include "Corvane/ui/Look.h"

#include <QPainter>

namespace corvane::ui {

Card::Card(int radius, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
{
}

void Card::setFilled(bool filled)
{
    if (m_filled == filled)
        return;
    m_filled = filled;
    update();
}

void Card::paintEvent(QPaintEvent*)
{
    if (!m_filled)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faintFill(palette()));
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

} // namespace corvane::ui
