/*
 * Paints a capsule fill behind a plain-text label; the label's contents margins serve as padding,
 * so the capsule grows with the text.
 */
#include "Corvane/ui/Badge.h"

#include "Corvane/ui/Look.h"

#include <QPainter>

namespace corvane::ui {

Badge::Badge(const QString& text, const QColor& fill, const QColor& textColor, QWidget* parent)
    : QLabel(parent)
    , m_fill(fill)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTextColor(this, textColor);
    setPadding(7, 2);
}

void Badge::setFill(const QColor& fill)
{
    // An unchanged fill does not trigger a repaint.
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void Badge::setPadding(int horizontal, int vertical)
{
    setContentsMargins(horizontal, vertical, horizontal, vertical);
}

void Badge::paintEvent(QPaintEvent* event)
{
    {
        // The painter is scoped so it ends before QLabel paints the text on top. A radius of half
        // the height makes round ends: a height of 20 gives a radius of 10.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    QLabel::paintEvent(event);
}

} // namespace corvane::ui
