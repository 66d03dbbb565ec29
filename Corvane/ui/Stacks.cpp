/*
 * Builds margin-free box layouts and parentless holder widgets. It retires a widget by moving the
 * focus, hiding it, unhooking its layout item and deferring its deletion.
 */
#include "Corvane/ui/Stacks.h"

namespace corvane::ui {

namespace {

// Takes the item of `widget` out of `layout` or of one of the layouts it holds.
bool takeOut(QLayout* layout, const QWidget* widget)
{
    if (!layout)
        return false;
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (item->widget() == widget) {
            // Deletes only the layout item; the widget itself is left to retire's deleteLater.
            delete layout->takeAt(index);
            return true;
        }
        // Recurses into nested layouts, so a widget placed in a sub-layout of its parent's layout
        // is found too.
        if (takeOut(item->layout(), widget))
            return true;
    }
    return false;
}

} // namespace

QVBoxLayout* vstack(int spacing, QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* hstack(int spacing, QWidget* owner)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* holding(QLayout* layout)
{
    auto* widget = new QWidget;
    widget->setLayout(layout);
    return widget;
}

void retire(QWidget* widget, QWidget* successor)
{
    if (!widget)
        return;
    // The window's focus, also while another window is active.
    const QWidget* focused = widget->window()->focusWidget();
    // Focus moves before the hide, since hiding a focused widget passes the focus along the chain
    // on its own.
    if (successor && focused && (focused == widget || widget->isAncestorOf(focused)))
        successor->setFocus(Qt::OtherFocusReason);
    widget->hide();
    if (const QWidget* parent = widget->parentWidget())
        takeOut(parent->layout(), widget);
    widget->deleteLater();
}

} // namespace corvane::ui
