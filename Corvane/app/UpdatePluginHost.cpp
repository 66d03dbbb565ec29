/*
 * Loads an optional update plug-in and drives it by method name. loadPlugin() accepts only an
 * absolute, existing file not writable by others whose instance has public start(),
 * checkForUpdates() and canCheckForUpdates(). The host calls start() once and checkForUpdates() on
 * demand, both directly through the meta-object system. Without a plug-in every call does nothing;
 * the destructor unloads the library.
 */
#include "Corvane/app/UpdatePluginHost.h"

#include <Halyard/config/WritableByOthers.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QPluginLoader>

namespace {

// Whether `instance` has a public method `name` taking no arguments.
bool answers(const QObject& instance, const char* name)
{
    const QMetaObject* type = instance.metaObject();
    // Normalizing puts "start()" into the form indexOfMethod expects; a protected or private
    // method does not count.
    const int index = type->indexOfMethod(QMetaObject::normalizedSignature(name).constData());
    return index >= 0 && type->method(index).access() == QMetaMethod::Public;
}

bool isUpdaterPlugin(const QObject& instance)
{
    return answers(instance, "start()") && answers(instance, "checkForUpdates()")
        && answers(instance, "canCheckForUpdates()");
}

// The loader of the plug-in file at `path`, its instance made; null when there is none to use.
std::unique_ptr<QPluginLoader> loadPlugin(const QString& path)
{
    const QFileInfo file(path);
    // A relative path, a missing file, or one others can write is refused before any of its code
    // is loaded.
    if (!file.isAbsolute() || !file.isFile() || halyard::isWritableByOthers(path))
        return nullptr;
    auto loader = std::make_unique<QPluginLoader>(file.absoluteFilePath());
    QObject* instance = loader->instance();
    if (!instance)
        return nullptr;
    if (!isUpdaterPlugin(*instance)) {
        // Making the instance loaded the library, so an object lacking the three methods is
        // unloaded again.
        loader->unload();
        return nullptr;
    }
    return loader;
}

} // namespace

QString UpdatePluginHost::pluginFileName()
{
    return QStringLiteral("libCorvaneUpdater.so");
}

QString UpdatePluginHost::defaultPluginFolder()
{
    const QString program = QCoreApplication::applicationDirPath();
    const QString buildTree = QStringLiteral(CORVANE_BUILD_DIR);
    // A program running inside the build tree takes the plug-in from the build's plug-in folder;
    // otherwise the folder is relative to the program.
    if (program == buildTree || program.startsWith(buildTree + QLatin1Char('/')))
        return QStringLiteral(CORVANE_PLUGIN_BUILD_DIR);
    return QDir::cleanPath(program + QLatin1Char('/') + QStringLiteral(CORVANE_PLUGIN_DIR_FROM_PROGRAM));
}

UpdatePluginHost::UpdatePluginHost(const QString& pluginFolder)
{
    if (!QDir::isAbsolutePath(pluginFolder))
        return;
    m_loader = loadPlugin(QDir(pluginFolder).filePath(pluginFileName()));
    m_plugin = m_loader ? m_loader->instance() : nullptr;
    if (m_plugin)
        QMetaObject::invokeMethod(m_plugin, "start", Qt::DirectConnection);
}

UpdatePluginHost::~UpdatePluginHost()
{
    if (m_loader)
        m_loader->unload();
}

void UpdatePluginHost::checkForUpdates()
{
    if (m_plugin)
        QMetaObject::invokeMethod(m_plugin, "checkForUpdates", Qt::DirectConnection);
}
