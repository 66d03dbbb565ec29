/*
 * Finds the sound files shipped with the program by searching a list of directories in order.
 * bundledSoundDirectories puts the one relative to the executable first, then the generic data
 * directories Qt's standard paths report. bundledSoundPath returns the first of these that holds a
 * regular file of the given name.
 */
#include <Halyard/gst/SoundResources.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace halyard {

namespace {

const QString kSoundsFolder = QStringLiteral("corvane/sounds");

} // namespace

QStringList bundledSoundDirectories()
{
    QStringList directories;
    // applicationDirPath needs a QCoreApplication; without one only the standard locations are
    // searched.
    if (QCoreApplication::instance())
        directories.append(QDir::cleanPath(
            QCoreApplication::applicationDirPath() + QStringLiteral("/../share/") + kSoundsFolder));
    directories.append(QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, kSoundsFolder, QStandardPaths::LocateDirectory));
    return directories;
}

std::optional<QString> bundledSoundPath(const QString& fileName)
{
    // The name comes from the configuration: it names a file of ours, never a path elsewhere.
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || fileName.contains(u'/') || fileName.contains(QChar(0)))
        return std::nullopt;
    for (const QString& directory : bundledSoundDirectories()) {
        const QFileInfo file(QDir(directory).filePath(fileName));
        // isFile skips a directory of that name and moves on to the next location.
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return std::nullopt;
}

} // namespace halyard
