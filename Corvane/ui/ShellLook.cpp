/*
 * Derives colours, fonts and a drawn icon from the palette or base font passed in, so each result
 * follows the theme it is given. Dark palettes pick the brighter shade of each hue. Secondary and
 * faint colours are the window text at reduced alpha, and text styles scale the base point size.
 */
#include "Corvane/ui/ShellLook.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cmath>

namespace corvane::ui::shell {

bool isDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255; below the midpoint the window counts as dark.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor hue(Hue hue, const QPalette& palette)
{
    struct Shades {
        QRgb light;
        QRgb dark;
    };
    // In the order of Hue: a deeper shade on light backgrounds, a brighter one on dark.
    constexpr std::array<Shades, 4> shades {{
        {qRgb(40, 167, 69), qRgb(48, 209, 88)},
        {qRgb(215, 38, 30), qRgb(255, 69, 58)},
        {qRgb(230, 180, 0), qRgb(255, 214, 10)},
        {qRgb(142, 142, 147), qRgb(152, 152, 157)},
    }};
    // The enum's value indexes the table, so the rows must stay in the order of Hue.
    const Shades& shade = shades[std::size_t(hue)];
    return QColor::fromRgb(isDark(palette) ? shade.dark : shade.light);
}

namespace {

QColor textWithAlpha(const QPalette& palette, qreal alpha)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

} // namespace

QColor secondaryText(const QPalette& palette)
{
    return textWithAlpha(palette, 0.62);
}

QColor faintFill(const QPalette& palette)
{
    return textWithAlpha(palette, 0.10);
}

QColor faintLine(const QPalette& palette)
{
    return textWithAlpha(palette, 0.22);
}

QFont textFont(TextStyle style, const QFont& base, QFont::Weight weight)
{
    // Sizes relative to the desktop's font, in the order of TextStyle.
    constexpr std::array<qreal, 7> scales {1.4, 1.2, 1.0, 1.0, 0.93, 0.88, 0.84};
    QFont font = base;
    // A font sized in pixels reports no positive point size, so 10 points is then used as the
    // base. A 10 pt headline stays 10 pt but turns DemiBold, and a title2 grows to 14 pt.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    font.setPointSizeF(size * scales[std::size_t(style)]);
    font.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::DemiBold : weight);
    return font;
}

void setTextStyle(QWidget* widget, TextStyle style, QFont::Weight weight)
{
    widget->setFont(textFont(style, widget->font(), weight));
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // All three text roles are set, so the colour shows on labels, text fields and buttons alike.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // No interaction either, so the text can be neither selected nor followed as a link.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setText(text);
    return label;
}

namespace {

// A gear: eight teeth round a ring, drawn to fill `side`.
QPainterPath gear(qreal side)
{
    const QPointF centre(side / 2, side / 2);
    const qreal outer = side * 0.48;
    const qreal root = side * 0.36;
    const int teeth = 8;
    QPainterPath path;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: rise, top, fall, valley.
        const qreal angle = (i / qreal(teeth * 4)) * 2 * M_PI;
        const qreal radius = (i % 4 == 1 || i % 4 == 2) ? outer : root;
        const QPointF point = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    path.addEllipse(centre, side * 0.15, side * 0.15);
    // Odd-even filling makes the inner circle a hole through the gear.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

} // namespace

QIcon symbol(const QString& name, const QColor& color)
{
    const int side = 64;
    QPixmap drawn(side, side);
    // Transparent, so only the painted shape carries colour.
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("gearshape")) {
        painter.fillPath(gear(side), color);
    }
    painter.end();
    return QIcon(drawn);
}

} // namespace corvane::ui::shell
