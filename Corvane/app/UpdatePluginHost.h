#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QPluginLoader;

// The app's side of the update plug-in: loads "libCorvaneUpdater.so" as a Qt plugin from one folder,
// makes its one instance, sends it "start", and sends it "checkForUpdates" on request. Every failure
// to load leaves the host without a plug-in, silently: the app then offers no update check.
//
// A plug-in is loaded only by its absolute path in that folder (never through Qt's plug-in search
// paths or the working directory), and not when the file or its folder can be written by others. Its
// instance must answer "start", "checkForUpdates" and "canCheckForUpdates", which are called by name;
// the instance stays loaded as long as the host, which deletes it and unloads the plug-in when it goes
// (before the application object, so that the plug-in's own threads end first). Main thread only.
class UpdatePluginHost {
public:
    // The plug-in's file name.
    static QString pluginFileName();
    // The app's plug-in folder: "<libdir>/corvane/plugins" beside the installed program, or the build
    // tree's own when the program runs from the build tree. Needs the application object.
    static QString defaultPluginFolder();

    // Loads the plug-in from `pluginFolder` (which must be absolute) and sends it "start".
    explicit UpdatePluginHost(const QString& pluginFolder = defaultPluginFolder());
    ~UpdatePluginHost();
    UpdatePluginHost(const UpdatePluginHost&) = delete;
    UpdatePluginHost& operator=(const UpdatePluginHost&) = delete;

    // The plug-in's instance; null when none was loaded. Set once, at creation.
    QObject* plugin() const { return m_plugin; }

    // Sends the plug-in "checkForUpdates"; without a plug-in, nothing.
    void checkForUpdates();

private:
    std::unique_ptr<QPluginLoader> m_loader;
    QPointer<QObject> m_plugin;
};
