#pragma once

#include "updater/UpdateController.h"

#include <QObject>

#include <memory>

// The update plug-in's one class, which the app makes once and then speaks to only by method name.
// Making it starts nothing; "start" starts the updater's scheduled checks; each "checkForUpdates" is a
// check the user asked for. Each check reads the configuration "CorvaneUpdater.conf" beside the plug-in.
class CorvaneUpdaterPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vorrel.corvane.UpdaterPlugin")
public:
    CorvaneUpdaterPlugin();
    ~CorvaneUpdaterPlugin() override;

    Q_INVOKABLE void start();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE bool canCheckForUpdates() const;

private:
    std::unique_ptr<updater::UpdateController> controller;
};
