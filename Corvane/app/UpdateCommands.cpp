/*
 * Adds one action that forwards to the update host's checkForUpdates(), placed after a given menu
 * item.
 */
#include "Corvane/app/UpdateCommands.h"

#include "Corvane/app/UpdatePluginHost.h"

#include <QAction>
#include <QMenu>

QAction* UpdateCommands::install(QMenu& menu, QAction* applicationInformation) const
{
    if (!updates.plugin())
        return nullptr;
    auto* item = new QAction(QStringLiteral("Check for Updates…"), &menu);
    QObject::connect(item, &QAction::triggered, item, [host = &updates]() { host->checkForUpdates(); });
    const QList<QAction*> items = menu.actions();
    const qsizetype at = items.indexOf(applicationInformation);
    // When `applicationInformation` is missing or last, null appends the item at the end.
    menu.insertAction(at >= 0 && at + 1 < items.size() ? items.at(at + 1) : nullptr, item);
    return item;
}
