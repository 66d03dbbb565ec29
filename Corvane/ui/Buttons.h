#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

class QMenu;
class QPushButton;
class QToolButton;
class QWidget;

namespace corvane::ui {

// The screens' kinds of buttons. Texts are shown as they are (an "&" is no shortcut mark).

// A filled button in `tint` with text that reads on it, for the main action of a row ("Answer", "Pick up").
QPushButton* prominentButton(const QString& text, const QColor& tint, QWidget* parent = nullptr);
// A button that shows a symbol in `color`; `name` is its accessible name and `tip` its tooltip.
QToolButton* symbolButton(QStringView symbolName, const QColor& color, const QString& name,
    const QString& tip = {}, QWidget* parent = nullptr);
// A button that opens `menu` at once; it owns the menu.
QPushButton* menuButton(const QString& text, QMenu* menu, QWidget* parent = nullptr);
// A button showing a symbol that opens `menu` under itself, without a menu arrow; it owns the menu.
// `name` is its accessible name and `tip` its tooltip.
QToolButton* symbolMenuButton(QStringView symbolName, const QColor& color, const QString& name,
    const QString& tip, QMenu* menu, QWidget* parent = nullptr);

} // namespace corvane::ui
