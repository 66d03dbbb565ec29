#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

class QMenu;
class QPushButton;
class QWidget;

namespace corvane::ui {

class CallKey;

// The screens' kinds of buttons. Texts are shown as they are (an "&" is no shortcut mark).

// A filled button in `tint` with text that reads on it, for the main action of a row ("Answer", "Pick up").
QPushButton* prominentButton(const QString& text, const QColor& tint, QWidget* parent = nullptr);
// Gives `button` the filled look in `tint` again, for the palette it has now.
void setProminentLook(QPushButton* button, const QColor& tint);
// A small rounded key showing a symbol, in the look of the call screens' keys; `name` is its accessible
// name and `tip` its tooltip.
CallKey* symbolButton(
    QStringView symbolName, const QString& name, const QString& tip = {}, QWidget* parent = nullptr);
// A button that opens `menu` at once; it owns the menu.
QPushButton* menuButton(const QString& text, QMenu* menu, QWidget* parent = nullptr);
// A symbol key as symbolButton() makes it that opens `menu` under itself; it owns the menu.
CallKey* symbolMenuButton(
    QStringView symbolName, const QString& name, const QString& tip, QMenu* menu, QWidget* parent = nullptr);

} // namespace corvane::ui
