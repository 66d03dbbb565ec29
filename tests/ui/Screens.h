#pragma once

// What the screen tests share: a light and a dark palette, grabs written to the build folder for a
// reviewer to look at, and finding widgets by what they show.

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace screens {

QPalette lightPalette();
QPalette darkPalette();

// Grabs `widget` at `size` into <build>/grabs/<name>.png; true when the file was written and the image
// is not all one colour.
bool grabShowsSomething(QWidget& widget, const QSize& size, const QString& name);
// The same for a view placed as a screen places it: inset by 20 points on a window of `palette`. Takes
// the view, and deletes it.
bool grabShowsSomething(QWidget* view, const QPalette& palette, const QSize& size, const QString& name);

// The texts of the visible labels below `root`, in the order of a walk down the widget tree.
QStringList visibleTexts(const QWidget& root);
// The texts of the labels below `root`, shown or hidden, that are not plain text: a server's words in
// any of them could be read as markup.
QStringList textsNotPlain(const QWidget& root);
// The visible label that shows exactly `text`; null when there is none.
QLabel* labelWithText(const QWidget& root, const QString& text);
// The visible buttons below `root` with this text (or, for icon buttons, this accessible name).
QList<QAbstractButton*> buttonsNamed(const QWidget& root, const QString& name);

// The menu a button opens: its own, or one it holds and opens by hand.
QMenu* menuOf(const QAbstractButton* button);
// The item of `menu` with this text; null when there is none.
QAction* menuItem(const QMenu& menu, const QString& text);

} // namespace screens
