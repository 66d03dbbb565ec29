#pragma once

#include <QBoxLayout>
#include <QWidget>

namespace corvane::ui {

// Vertical and horizontal stacks without margins, with `spacing` points between their items.
QVBoxLayout* vstack(int spacing, QWidget* owner = nullptr);
QHBoxLayout* hstack(int spacing, QWidget* owner = nullptr);
// A widget holding `layout`.
QWidget* holding(QLayout* layout);

} // namespace corvane::ui
