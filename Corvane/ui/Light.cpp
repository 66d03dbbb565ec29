/*
 * Maps a presence word to a shape and hue through a fixed table and paints it in a 10×10 widget.
 * setKind() repaints only when the resulting look differs, so switching between two unknown words,
 * both a gray ring, causes no repaint.
 */
#include "Corvane/ui/Light.h"

#include "Corvane/ui/Symbols.h"

#include <QPainter>

namespace corvane::ui {

Light::Look Light::lookOf(const QString& kind)
{
    struct Known {
        QStringView kind;
        Look look;
    };
    static constexpr Known known[] = {
        {u"available", {Shape::disc, Hue::green}},
        {u"oncall", {Shape::disc, Hue::red}},
        {u"held", {Shape::disc, Hue::orange}},
        {u"ringing", {Shape::disc, Hue::yellow}},
        {u"dnd", {Shape::moon, Hue::purple}},
        {u"offline", {Shape::disc, Hue::gray}},
    };
    for (const Known& k : known) {
        // The match is exact and case-sensitive, so "Available" falls through to the gray ring.
        if (k.kind == kind)
            return k.look;
    }
    // Any unknown word, the empty one included, gets a gray ring.
    return {Shape::ring, Hue::gray};
}

Light::Light(const QString& kind, QWidget* parent)
    : QWidget(parent)
    , m_look(lookOf(kind))
{
    setFixedSize(side, side);
}

void Light::setKind(const QString& kind)
{
    const Look look = lookOf(kind);
    if (look == m_look)
        return;
    m_look = look;
    update();
}

void Light::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = hue(m_look.hue, palette());
    const QRectF area(0, 0, side, side);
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
        // The 0.75 inset is half of the 1.5 pen width.
        painter.drawEllipse(area.adjusted(0.75, 0.75, -0.75, -0.75));
        break;
    }
}

} // namespace corvane::ui
