/*
 * Draws and sizes the buttons of the call screens. Each factory chooses a Look and a Label mode,
 * sets the fields that look reads and a size policy, and returns the key. appearance() turns the
 * look, the palette and the enabled, pressed and on states into a fill, a border, a label colour
 * and an opacity. sideMargin(), keyHeight(), labelFont() and labelSize() give the geometry that
 * both sizeHint() and paintEvent() use, so a key is drawn in the space it asked for. The setters
 * store a value and repaint, and setLabelFont() also asks for a new size.
 */
#include "Corvane/ui/CallKey.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane::ui {

namespace {

// Returns a copy of base with a pixel size, which leaves pointSizeF() at -1; captionFont() has to
// allow for that.
QFont sized(const QFont& base, int pixels, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

CallKey::CallKey(Look look, Label label, const QString& text, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_look(look)
    , m_label(label)
    , m_symbol(symbol)
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    // Keys take focus from Tab only, so clicking one does not pull focus away from, for example,
    // the transfer field.
    setFocusPolicy(Qt::TabFocus);
}

CallKey* CallKey::dialKey(const QString& key, bool compact, QWidget* parent)
{
    auto* button = new CallKey(Look::dial, Label::text, key, {}, parent);
    // Marks "*" and "#" for the outlined look that appearance() gives them instead of the light
    // fill the digits get.
    button->m_symbolKey = key == QLatin1String("*") || key == QLatin1String("#");
    button->m_compact = compact;
    if (key == QLatin1String("*"))
        button->setAccessibleName(QStringLiteral("Star"));
    else if (key == QLatin1String("#"))
        button->setAccessibleName(QStringLiteral("Pound"));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

CallKey* CallKey::filledKey(
    const QString& title, const QString& symbol, const QColor& color, bool darkText, QWidget* parent)
{
    // An empty symbol gives a text-only label; otherwise the symbol sits to the left of the title.
    auto* button
        = new CallKey(Look::filled, symbol.isEmpty() ? Label::text : Label::inline_, title, symbol, parent);
    button->m_color = color;
    button->m_darkText = darkText;
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return button;
}

CallKey* CallKey::controlKey(const QString& title, const QString& symbol, Label label, QWidget* parent)
{
    auto* button = new CallKey(Look::control, label, title, symbol, parent);
    // Checkable so the on state can be reported as checked; because nextCheckState() does nothing,
    // a click never flips it and only setOn() changes it.
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return button;
}

CallKey* CallKey::hangUpKey(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* button = new CallKey(Look::hangUp, Label::stacked, title, symbol, parent);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return button;
}

CallKey* CallKey::symbolKey(const QString& name, const QString& symbol, QWidget* parent)
{
    // The constructor used the empty text as the accessible name, so the real name is set here.
    auto* button = new CallKey(Look::control, Label::symbol, {}, symbol, parent);
    button->setAccessibleName(name);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

void CallKey::setOn(bool on)
{
    // Skips setChecked() and the repaint when nothing changes, which matters because refresh() on
    // the call screen calls this on every update.
    if (m_on == on)
        return;
    m_on = on;
    setChecked(on);
    update();
}

void CallKey::setSymbol(const QString& symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void CallKey::setLabelFont(const QFont& font, int baselineOffset)
{
    m_font = font;
    m_baselineOffset = baselineOffset;
    // The font feeds labelSize() and therefore sizeHint(), so the layout has to measure the key
    // again.
    updateGeometry();
    update();
}

QColor CallKey::tint() const
{
    return hue(Hue::blue, palette());
}

CallKey::Appearance CallKey::appearance() const
{
    const QColor primary = palette().color(QPalette::WindowText);
    const bool enabled = isEnabled();
    const bool pressed = isDown();
    switch (m_look) {
    case Look::dial:
        // Digits get a fill of 10 % of the text colour and no border; "*" and "#" get no fill, a
        // 28 % border and the secondary text colour. Pressed keys draw at 0.55 opacity.
        return {withAlpha(primary, m_symbolKey ? 0 : 0.10), withAlpha(primary, m_symbolKey ? 0.28 : 0),
            m_symbolKey ? secondaryText(palette()) : tint(), pressed ? 0.55 : 1};
    case Look::filled: {
        // When disabled, the label turns secondary and the fill becomes a faint 10 % of the text
        // colour instead of m_color, so a disabled action loses its colour.
        const QColor label = !enabled ? secondaryText(palette())
            : m_darkText              ? withAlpha(Qt::black, 0.85)
                                      : QColor(Qt::white);
        return {enabled ? m_color : withAlpha(primary, 0.10), Qt::transparent, label, pressed ? 0.7 : 1};
    }
    case Look::control: {
        const QColor label = m_on ? QColor(Qt::white) : enabled ? tint() : secondaryText(palette());
        // A disabled control draws at 0.5 whether or not it is pressed; when on, it is white on
        // the blue tint.
        const qreal opacity = !enabled ? 0.5 : pressed ? 0.55 : 1;
        return {m_on ? tint() : withAlpha(primary, 0.10), Qt::transparent, label, opacity};
    }
    case Look::hangUp:
        return {hue(Hue::red, palette()), Qt::transparent, Qt::white, pressed ? 0.7 : 1};
    }
    return {};
}

int CallKey::sideMargin() const
{
    switch (m_look) {
    case Look::dial:
        return 0;
    case Look::filled:
        return 12;
    case Look::control:
    case Look::hangUp:
        // Symbol keys keep 8 on each side and labelled controls 6; with symbolSide 16 a symbol
        // key's hint is 32 wide.
        return m_label == Label::symbol ? 8 : 6;
    }
    return 0;
}

int CallKey::keyHeight() const
{
    switch (m_look) {
    case Look::dial:
        return m_compact ? 32 : 42;
    case Look::filled:
        return 42;
    case Look::control:
    case Look::hangUp:
        return m_label == Label::symbol ? 28 : 56;
    }
    return 42;
}

QFont CallKey::labelFont() const
{
    // A font from setLabelFont() replaces every look's own choice.
    if (m_font)
        return *m_font;
    switch (m_look) {
    case Look::dial:
        return sized(font(), 20, QFont::Medium);
    case Look::filled:
        return sized(font(), 17, QFont::Bold);
    case Look::control:
    case Look::hangUp:
        // Only stacked captions take the subheadline style; inline and symbol labels use the
        // widget's font as it is.
        return m_label == Label::stacked ? textFont(TextStyle::subheadline, font(), QFont::Medium) : font();
    }
    return font();
}

QFont CallKey::captionFont() const
{
    QFont caption = labelFont();
    // Falls back to the resolved size because a pixel-sized font reports a point size of -1, which
    // would make every scaled size negative.
    const qreal full = caption.pointSizeF() > 0 ? caption.pointSizeF() : QFontInfo(caption).pointSizeF();
    // Shrinks in small steps until the caption fits, down to 70 %.
    for (qreal scale = 1.0; scale >= 0.7 - 1e-9; scale -= 0.05) {
        caption.setPointSizeF(full * scale);
        if (QFontMetrics(caption).horizontalAdvance(text()) <= stackedLabelWidth)
            return caption;
    }
    // Nothing fitted even at 70 %, so it stays at 70 % and paintEvent() elides the rest.
    caption.setPointSizeF(full * 0.7);
    return caption;
}

QSize CallKey::labelSize() const
{
    const QFontMetrics metrics(labelFont());
    switch (m_label) {
    case Label::text:
        return {metrics.horizontalAdvance(text()), metrics.height()};
    case Label::inline_:
        // The symbol is a square as high as the text, followed by a gap of 6 and the text: with a
        // height of 20 and text 60 wide this is 86 wide, 110 once a filled key adds its margins of
        // 12.
        return {metrics.height() + 6 + metrics.horizontalAdvance(text()), metrics.height()};
    case Label::stacked:
        // Stacks a 22-high symbol box, a gap of 4 and one caption line at its shrunken size, in
        // the fixed column 84 wide.
        return {stackedLabelWidth, 22 + 4 + QFontMetrics(captionFont()).height()};
    case Label::symbol:
        return {symbolSide, symbolSide};
    }
    return {};
}

QSize CallKey::sizeHint() const
{
    // Dial keys ask for 56 wide whatever their text and get the spare width through their
    // Expanding policy; every other look is as wide as its label plus both margins.
    const int width = m_look == Look::dial ? 56 : labelSize().width() + 2 * sideMargin();
    return {width, keyHeight()};
}

QSize CallKey::minimumSizeHint() const
{
    // Dial keys may shrink to 32 wide; other looks never go below their preferred size.
    return m_look == Look::dial ? QSize(32, keyHeight()) : sizeHint();
}

void CallKey::paintEvent(QPaintEvent*)
{
    const Appearance look = appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look.opacity);

    const QRectF shape = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.fill);
    painter.drawRoundedRect(shape, radius, radius);
    // Only the dial's "*" and "#" have a visible border.
    if (look.border.alpha() > 0) {
        // A line inside the shape's edge.
        QPen line(look.border, 1.5);
        line.setJoinStyle(Qt::MiterJoin);
        line.setMiterLimit(10);
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        // Insets by half of the 1.5 pen and shrinks the radius to match, so the stroke stays
        // inside the filled shape instead of being cut off at the widget's edge.
        painter.drawRoundedRect(shape.adjusted(0.75, 0.75, -0.75, -0.75), radius - 0.75, radius - 0.75);
    }

    // Labels are centred within the key minus its side margins, the same margins sizeHint() added.
    const QRect area = rect().adjusted(sideMargin(), 0, -sideMargin(), 0);
    painter.setPen(look.label);
    const QFont font = labelFont();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QSize label = labelSize();
    switch (m_label) {
    case Label::text:
        // A positive offset lifts the text, which the dial pad's "*" uses with its own font.
        painter.drawText(area.translated(0, -m_baselineOffset), Qt::AlignCenter, text());
        break;
    case Label::inline_: {
        const int side = metrics.height();
        // Centres the symbol and text as one group horizontally, and the symbol's square
        // vertically.
        const QPoint origin(area.center().x() - label.width() / 2, area.center().y() - side / 2);
        symbol(m_symbol, look.label).paint(&painter, QRect(origin, QSize(side, side)));
        painter.drawText(QRect(origin + QPoint(side + 6, 0), QSize(label.width() - side - 6, side)),
            Qt::AlignVCenter | Qt::AlignLeft, text());
        break;
    }
    case Label::stacked: {
        const QFont caption = captionFont();
        // This local symbolSide, the line height of the title3 style, hides the class's constant
        // 16 within this branch.
        const int symbolSide = QFontMetrics(textFont(TextStyle::title3, this->font())).height();
        const int top = area.center().y() - label.height() / 2;
        const QRect symbolBox(area.center().x() - stackedLabelWidth / 2, top, stackedLabelWidth, 22);
        symbol(m_symbol, look.label)
            .paint(&painter,
                QRect(symbolBox.center().x() - symbolSide / 2, symbolBox.center().y() - symbolSide / 2,
                    symbolSide, symbolSide));
        painter.setFont(caption);
        const QFontMetrics captionMetrics(caption);
        const QRect captionBox(symbolBox.left(), top + 22 + 4, stackedLabelWidth, captionMetrics.height());
        // Elides as a last resort for captions that did not fit even at 70 %.
        painter.drawText(captionBox, Qt::AlignCenter,
            captionMetrics.elidedText(text(), Qt::ElideRight, stackedLabelWidth));
        break;
    }
    case Label::symbol:
        // A symbol key with no symbol set shows only its background.
        if (!m_symbol.isEmpty())
            symbol(m_symbol, look.label)
                .paint(&painter,
                    QRect(area.left() + (area.width() - symbolSide) / 2,
                        area.top() + (area.height() - symbolSide) / 2, symbolSide, symbolSide));
        break;
    }
    if (hasFocus())
        drawFocusRing(painter, shape, radius, palette());
}

} // namespace corvane::ui
