#include "CorvaneUpdaterPlugin.h"

#include "updater/UpdaterConfiguration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

// The folder this plug-in was loaded from, as the app named it (an absolute path); empty when unknown.
QString pluginFolder()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<const void*>(&pluginFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const QFileInfo file(QFile::decodeName(info.dli_fname));
    return file.isAbsolute() ? file.absolutePath() : QString();
}

// The configuration beside the plug-in; empty (never usable) when the folder is unknown.
QString configurationPath()
{
    const QString folder = pluginFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(updater::UpdaterConfiguration::fileName());
}

} // namespace

CorvaneUpdaterPlugin::CorvaneUpdaterPlugin()
    : controller(std::make_unique<updater::UpdateController>(configurationPath(),
        updater::Version::parse(QStringLiteral(CORVANE_VERSION)).value_or(updater::Version())))
{
}

CorvaneUpdaterPlugin::~CorvaneUpdaterPlugin() = default;

void CorvaneUpdaterPlugin::start()
{
    controller->startUpdater();
}

void CorvaneUpdaterPlugin::checkForUpdates()
{
    controller->checkForUpdates();
}

bool CorvaneUpdaterPlugin::canCheckForUpdates() const
{
    return controller->canCheckForUpdates();
}
