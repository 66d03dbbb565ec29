#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

// The look of the app shell's screens: colours from the widget's palette (so a dark theme works), text
// styles relative to the desktop's font, symbols, and labels that show outside text as plain text only.
namespace corvane::ui::shell {

enum class Hue { green, red, yellow, gray };
QColor hue(Hue hue, const QPalette& palette);
bool isDark(const QPalette& palette);
// Text of lesser weight than the main text.
QColor secondaryText(const QPalette& palette);
// The faint fill behind a field or a card, and the faint line around it.
QColor faintFill(const QPalette& palette);
QColor faintLine(const QPalette& palette);

enum class TextStyle { title2, title3, headline, body, callout, subheadline, footnote };
QFont textFont(TextStyle style, const QFont& base, QFont::Weight weight = QFont::Normal);
void setTextStyle(QWidget* widget, TextStyle style, QFont::Weight weight = QFont::Normal);
void setTextColor(QWidget* widget, const QColor& color);

// A label that shows `text` as it is: never as rich text, never with links.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

// A symbol by the design's name ("gearshape"), drawn in one colour.
QIcon symbol(const QString& name, const QColor& color);

} // namespace corvane::ui::shell
