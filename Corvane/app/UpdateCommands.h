#pragma once

class QAction;
class QMenu;
class UpdatePluginHost;

// The update command of the application menu: "Check for Updates…", directly after the item that shows
// the app's information, present only while the update plug-in is loaded and then always enabled.
struct UpdateCommands {
    UpdatePluginHost& updates;

    // Puts the item into `menu` right after `applicationInformation` (an item of `menu`) and returns it;
    // without a plug-in adds nothing and returns null. The host must outlive the menu.
    QAction* install(QMenu& menu, QAction* applicationInformation) const;
};
