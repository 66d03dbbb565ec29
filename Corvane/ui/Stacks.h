#pragma once

#include <QBoxLayout>
#include <QWidget>

namespace corvane::ui {

// Vertical and horizontal stacks without margins, with `spacing` points between their items.
QVBoxLayout* vstack(int spacing, QWidget* owner = nullptr);
QHBoxLayout* hstack(int spacing, QWidget* owner = nullptr);
// A widget holding `layout`.
QWidget* holding(QLayout* layout);
// Takes `widget` off the screen and out of the layout that holds it at once, and deletes it once control
// is back in the event loop: a view replaced from inside one of its own handlers (a click on its button,
// a key in its field) lets that handler finish. Nothing when `widget` is null.
void retire(QWidget* widget);

} // namespace corvane::ui
