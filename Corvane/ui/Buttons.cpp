/*
 * Makes text buttons, symbol buttons and menu buttons. The prominent look is a style sheet whose
 * colours come from the tint and the palette. Each menu button takes ownership of its menu, so the
 * menu is deleted with the button.
 */
#include "Corvane/ui/Buttons.h"

#include "Corvane/ui/CallKey.h"
#include "Corvane/ui/Look.h"

#include <QMenu>
#include <QPushButton>

namespace corvane::ui {

namespace {

QString cssColour(const QColor& color)
{
    // Alpha is written as a fraction with three decimals: an alpha of 128 gives 0.502.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

QPushButton* prominentButton(const QString& text, const QColor& tint, QWidget* parent)
{
    auto* button = new QPushButton(withoutMnemonic(text), parent);
    setProminentLook(button, tint);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

void setProminentLook(QPushButton* button, const QColor& tint)
{
    // The parent's palette is used when there is one, else the button's own.
    const QPalette& palette = button->parentWidget() ? button->parentWidget()->palette() : button->palette();
    // darker(120) divides the value by 1.2: a value of 200 becomes about 167.
    const QColor pressed = tint.darker(120);
    // Focus swaps 2px of padding for a 2px border, from 4px 12px to 2px 10px, so the button keeps
    // its size.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %6; border: none; border-radius: %7px;"
                       " padding: 4px 12px; font-weight: 600; }"
                       "QPushButton:pressed { background-color: %2; }"
                       "QPushButton:focus { border: 2px solid %5; padding: 2px 10px; }"
                       "QPushButton:disabled { background-color: %3; color: %4; }")
            .arg(cssColour(tint), cssColour(pressed), cssColour(faintFill(palette).darker(105)),
                cssColour(tertiaryText(palette)), cssColour(palette.color(QPalette::Highlight).lighter(130)),
                cssColour(textOn(tint)))
            .arg(CallKey::radius));
}

CallKey* symbolButton(QStringView symbolName, const QString& name, const QString& tip, QWidget* parent)
{
    CallKey* button = CallKey::symbolKey(name, symbolName.toString(), parent);
    // An empty tip leaves the button without a tooltip.
    if (!tip.isEmpty())
        setPlainToolTip(button, tip);
    return button;
}

QPushButton* menuButton(const QString& text, QMenu* menu, QWidget* parent)
{
    // A push button leaves room for its menu arrow; a tool button draws the arrow over its text.
    auto* button = new QPushButton(withoutMnemonic(text), parent);
    // Passing the menu's own window flags keeps it a popup while the button becomes its owner.
    menu->setParent(button, menu->windowFlags());
    button->setMenu(menu);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

CallKey* symbolMenuButton(
    QStringView symbolName, const QString& name, const QString& tip, QMenu* menu, QWidget* parent)
{
    CallKey* button = symbolButton(symbolName, name, tip, parent);
    menu->setParent(button, menu->windowFlags());
    QObject::connect(button, &CallKey::clicked, menu,
        [button, menu]() { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
    return button;
}

} // namespace corvane::ui
