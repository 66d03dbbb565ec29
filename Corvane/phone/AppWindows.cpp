/*
 * Answers through QGuiApplication's application state and top-level windows; without a qGuiApp the
 * app counts as inactive and activation does nothing.
 */
#include "Corvane/phone/AppWindows.h"

#include <QGuiApplication>
#include <QWindow>

namespace corvane {

bool DesktopWindows::isActive() const
{
    return qGuiApp && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void DesktopWindows::requestActivation()
{
    if (!qGuiApp)
        return;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible())
            window->requestActivate();
    }
}

} // namespace corvane
