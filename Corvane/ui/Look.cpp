/*
 * Derives the shared look from a widget's palette and font. isDark judges the window colour's
 * lightness, and hue and the text tones depend on it, so each call returns the shade for the
 * current theme. textOn picks white or dark text from a fill's relative luminance. textFont scales
 * a base font per TextStyle. The label helpers build plain-text QLabels, then apply style and
 * colour.
 */
#include "Corvane/ui/Look.h"

#include "Corvane/ui/Symbols.h"

#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane::ui {

bool isDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255. For example, a window colour of (30, 30, 30) has lightness 30,
    // which counts as dark.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor hue(Hue hue, const QPalette& palette)
{
    struct Shades {
        QRgb light;
        QRgb dark;
    };
    // In the order of Hue: a deeper shade on light backgrounds, a brighter one on dark.
    constexpr std::array<Shades, 7> shades {{
        {qRgb(40, 167, 69), qRgb(48, 209, 88)},
        {qRgb(215, 38, 30), qRgb(255, 69, 58)},
        {qRgb(214, 110, 0), qRgb(255, 159, 10)},
        {qRgb(240, 190, 0), qRgb(255, 214, 10)},
        {qRgb(0, 110, 230), qRgb(10, 132, 255)},
        {qRgb(150, 60, 200), qRgb(191, 90, 242)},
        {qRgb(142, 142, 147), qRgb(152, 152, 157)},
    }};
    // The enum's value indexes this array, so the rows must keep the declaration order of Hue's
    // seven values.
    const Shades& shade = shades[std::size_t(hue)];
    return QColor::fromRgb(isDark(palette) ? shade.dark : shade.light);
}

namespace {

QColor textWithAlpha(const QPalette& palette, qreal alpha)
{
    return withAlpha(palette.color(QPalette::WindowText), alpha);
}

} // namespace

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QColor secondaryText(const QPalette& palette)
{
    return textWithAlpha(palette, 0.62);
}

QColor tertiaryText(const QPalette& palette)
{
    return textWithAlpha(palette, 0.42);
}

QColor faintFill(const QPalette& palette)
{
    // A dark background needs a stronger tint, 9% against 5.5%, for the fill to show.
    return textWithAlpha(palette, isDark(palette) ? 0.09 : 0.055);
}

QColor textOn(const QColor& fill)
{
    const auto linear = [](qreal channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const qreal luminance
        = 0.2126 * linear(fill.redF()) + 0.7152 * linear(fill.greenF()) + 0.0722 * linear(fill.blueF());
    // White keeps a contrast of at least 3:1 up to this luminance; beyond it dark text reads better.
    constexpr qreal whiteReadsUpTo = 0.30;
    if (luminance <= whiteReadsUpTo)
        return Qt::white;
    // Black at 85% opacity rather than pure black.
    QColor dark(Qt::black);
    dark.setAlphaF(0.85);
    return dark;
}

QFont textFont(TextStyle style, const QFont& base, QFont::Weight weight)
{
    // Sizes relative to the desktop's font, in the order of TextStyle.
    constexpr std::array<qreal, 8> scales {1.4, 1.2, 1.0, 1.0, 0.93, 0.88, 0.84, 0.8};
    QFont font = base;
    // pointSizeF is −1 for a font sized in pixels; 10 points is used then. For example, title2 on
    // a 10-point base gives 14 points.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    font.setPointSizeF(size * scales[std::size_t(style)]);
    // A headline is the body text, heavier.
    font.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::DemiBold : weight);
    return font;
}

void setTextStyle(QWidget* widget, TextStyle style, QFont::Weight weight)
{
    widget->setFont(textFont(style, widget->font(), weight));
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // All three text roles are set, so labels, editable text and buttons take the colour alike.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void drawFocusRing(QPainter& painter, const QRectF& shape, qreal radius, const QPalette& palette)
{
    // save and restore leave the caller's painter unchanged. Opacity 1 keeps the ring solid even
    // while painting something faded.
    painter.save();
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(hue(Hue::blue, palette), 2));
    // A 2-pixel pen centred 1 pixel in fills the shape's outer 2 pixels. Shrinking the radius by
    // the same inset keeps the corners concentric, and max clamps it at 0.
    painter.drawRoundedRect(
        shape.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1), std::max(0.0, radius - 1));
    painter.setPen(QPen(palette.color(QPalette::Window), 1));
    // The 1-pixel line centred 2.5 pixels in sits right inside the ring, in the window colour.
    painter.drawRoundedRect(
        shape.adjusted(2.5, 2.5, -2.5, -2.5), std::max(0.0, radius - 2.5), std::max(0.0, radius - 2.5));
    painter.restore();
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text with no interaction means server-provided text is never read as markup and never
    // offers links.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setText(text);
    return label;
}

QLabel* plainLabel(const QString& text, TextStyle style, const QColor& color, QFont::Weight weight)
{
    QLabel* label = plainLabel(text);
    setTextStyle(label, style, weight);
    // The default QColor is invalid, so the palette's own text colour stays unless a colour is
    // given.
    if (color.isValid())
        setTextColor(label, color);
    return label;
}

QLabel* wrappedLabel(const QString& text, const QColor& color)
{
    QLabel* label = plainLabel(text, TextStyle::body, color);
    label->setWordWrap(true);
    return label;
}

QLabel* symbolLabel(QStringView symbolName, const QColor& color, int side)
{
    auto* label = new QLabel;
    // The symbol is rendered at side × side, and the label is fixed to that size.
    label->setPixmap(symbol(symbolName, color).pixmap(QSize(side, side)));
    label->setFixedSize(side, side);
    return label;
}

void setPlainToolTip(QWidget* widget, const QString& text)
{
    // A tooltip is read as markup when it looks like markup: such text goes in escaped.
    if (Qt::mightBeRichText(text))
        widget->setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped()));
    else
        widget->setToolTip(text);
}

// Each "&" is doubled. For example, "R&D" becomes "R&&D", which a button shows as "R&D" with no
// shortcut underline.
QString withoutMnemonic(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace corvane::ui
