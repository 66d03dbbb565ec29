#include "Corvane/app/UpdatePluginHost.h"

#include "kit/WritableByOthers.h"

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
    const int index = type->indexOfMethod(QMetaObject::normalizedSignature(name).constData());
    return index >= 0 && type->method(index).access() == QMetaMethod::Public;
}

bool isUpdaterPlugin(const QObject& instance)
{
    return answers(instance, "start()") && answers(instance, "checkForUpdates()")
        && answers(instance, "canCheckForUpdates()");
}

// The instance of the plug-in file at `path`, or null.
QObject* loadPlugin(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isAbsolute() || !file.isFile() || kit::isWritableByOthers(path))
        return nullptr;
    QPluginLoader loader(file.absoluteFilePath());
    QObject* instance = loader.instance();
    if (!instance)
        return nullptr;
    if (!isUpdaterPlugin(*instance)) {
        loader.unload();
        return nullptr;
    }
    return instance;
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
    if (program == buildTree || program.startsWith(buildTree + QLatin1Char('/')))
        return QStringLiteral(CORVANE_PLUGIN_BUILD_DIR);
    return QDir::cleanPath(program + QLatin1Char('/') + QStringLiteral(CORVANE_PLUGIN_DIR_FROM_PROGRAM));
}

UpdatePluginHost::UpdatePluginHost(const QString& pluginFolder)
{
    if (!QDir::isAbsolutePath(pluginFolder))
        return;
    m_plugin = loadPlugin(QDir(pluginFolder).filePath(pluginFileName()));
    if (m_plugin)
        QMetaObject::invokeMethod(m_plugin, "start", Qt::DirectConnection);
}

void UpdatePluginHost::checkForUpdates()
{
    if (m_plugin)
        QMetaObject::invokeMethod(m_plugin, "checkForUpdates", Qt::DirectConnection);
}
