/*
 * Sets the application's name, version, desktop file name and window icon in one call.
 */
#include "Corvane/ui/AppIdentity.h"

#include "Corvane/app/AppModel.h"
#include "Corvane/ui/Symbols.h"

#include <QApplication>

namespace corvane::ui {

void nameApplication()
{
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(AppModel::versionString());
    QApplication::setDesktopFileName(QStringLiteral("corvane"));
    QApplication::setWindowIcon(appIcon());
}

} // namespace corvane::ui
