#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringView>

class QLabel;
class QPainter;
class QWidget;

namespace corvane::ui {

// The look the screens share: colours worked out from the widget's palette (so a dark theme works),
// text styles relative to the desktop's font, and labels that show server text as plain text only.

// The named colours of the design, in a shade that suits the palette's light or dark background.
enum class Hue { green, red, orange, yellow, blue, purple, gray };
QColor hue(Hue hue, const QPalette& palette);
// Whether the palette has a dark background.
bool isDark(const QPalette& palette);

// `color` with the opacity `alpha` (0 to 1).
QColor withAlpha(QColor color, qreal alpha);

// Text of lesser weight than the main text, in three steps, and the faint fill behind a card.
QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);
QColor faintFill(const QPalette& palette);
// Text that reads on a solid `fill`: white on a deep colour, near-black on a bright one (the dark
// theme's brighter hues would leave white text unreadable).
QColor textOn(const QColor& fill);

// The design's text styles, from the largest to the smallest; each is the desktop's font scaled.
enum class TextStyle { title2, title3, headline, body, callout, subheadline, footnote, caption };
QFont textFont(TextStyle style, const QFont& base, QFont::Weight weight = QFont::Normal);
void setTextStyle(QWidget* widget, TextStyle style, QFont::Weight weight = QFont::Normal);
void setTextColor(QWidget* widget, const QColor& color);

// The mark of the keyboard focus on a rounded `shape` of corner `radius`: a ring in the accent colour just
// inside its edge, with a thin line of the background inside the ring so that it shows on any fill.
void drawFocusRing(QPainter& painter, const QRectF& shape, qreal radius, const QPalette& palette);

// A label that shows `text` as it is: never as rich text, never with links.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
// The same in a text style and, when `color` is valid, a colour of its own.
QLabel* plainLabel(
    const QString& text, TextStyle style, const QColor& color = {}, QFont::Weight weight = QFont::Normal);
// The same, wrapping onto as many lines as it needs.
QLabel* wrappedLabel(const QString& text, const QColor& color = {});
// A label that shows a symbol (see Symbols.h) `side` points square.
QLabel* symbolLabel(QStringView symbolName, const QColor& color, int side);
// A tooltip that shows `text` as it is, also when it looks like markup.
void setPlainToolTip(QWidget* widget, const QString& text);
// Text for a button or a menu item that shows `text` as it is: an "&" stays an ampersand.
QString withoutMnemonic(const QString& text);

} // namespace corvane::ui
