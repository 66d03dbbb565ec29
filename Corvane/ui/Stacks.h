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
// a key in its field) lets that handler finish. Nothing when `widget` is null. When `widget` holds the
// keyboard focus and a `successor` is given (the control of what takes its place), the focus goes there
// first: left to itself it would move on along the window's chain to whatever widget follows, and a
// scroll area around it would scroll to that widget.
void retire(QWidget* widget, QWidget* successor = nullptr);

} // namespace corvane::ui
