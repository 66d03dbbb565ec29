/*
 * Works out the window's size limits and the size it moves to when the console appears or goes.
 * apply sets the limits at once and resizes later through a single-shot timer tied to the window.
 */
#include "Corvane/ui/WindowFit.h"

#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace corvane::ui {

QSize WindowFit::maximumFor(bool wide, bool resize)
{
    return wide || !resize ? maximum : narrowMaximum;
}

std::optional<QSize> WindowFit::target(bool wide, QSize current)
{
    // Wide grows to at least wideMinimum: a current size of 800x900 gives 1000x900. Narrow only
    // shrinks the width: 800x900 gives 460x900.
    const QSize fitted = wide ? QSize(std::max(wideMinimum.width(), current.width()),
                             std::max(wideMinimum.height(), current.height()))
                              : QSize(std::min(narrowWidth, current.width()), current.height());
    if (fitted == current)
        return std::nullopt;
    return fitted;
}

void WindowFit::apply(QWidget& window, bool wide, bool resize)
{
    window.setMinimumSize(minimum);
    window.setMaximumSize(maximumFor(wide, resize));
    if (!resize)
        return;
    const std::optional<QSize> size = target(wide, window.size());
    if (!size)
        return;
    // Because the window is the timer's context object, the resize is dropped if the window is
    // destroyed before the delay ends.
    QTimer::singleShot(resizeDelay, &window, [target = &window, size = *size]() { target->resize(size); });
}

} // namespace corvane::ui
