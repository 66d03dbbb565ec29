/*
 * A borderless gear button with Ctrl+, as its shortcut, sized to the title3 line height. Its icon
 * is drawn in the palette's secondary text colour at construction and again on every palette
 * change.
 */
#include "Corvane/ui/PreferencesButton.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/Symbols.h"

#include <QEvent>

namespace corvane::ui {

PreferencesButton::PreferencesButton(QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("preferences"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    setToolTip(QStringLiteral("Preferences"));
    setAccessibleName(QStringLiteral("Preferences"));
    const int side = QFontMetrics(textFont(TextStyle::title3, font())).height();
    setIconSize(QSize(side, side));
    paintSymbol();
}

void PreferencesButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // The colour is baked into the icon, so a new palette needs a new icon.
    if (event->type() == QEvent::PaletteChange)
        paintSymbol();
}

void PreferencesButton::paintSymbol()
{
    setIcon(symbol(u"gearshape", secondaryText(palette())));
}

} // namespace corvane::ui
