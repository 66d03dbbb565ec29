/*
 * Flags a path when it or its folder grants write to others, then repeats the test on the path
 * with symbolic links resolved.
 */
#include <Halyard/config/WritableByOthers.h>

#include <QFileInfo>

namespace halyard {

namespace {

bool fileOrFolderWritableByOthers(const QFileInfo& file)
{
    return file.permission(QFileDevice::WriteOther)
        || QFileInfo(file.absolutePath()).permission(QFileDevice::WriteOther);
}

} // namespace

bool isWritableByOthers(const QString& path)
{
    const QFileInfo file(path);
    if (fileOrFolderWritableByOthers(file))
        return true;
    // Empty when the path does not exist; then only the first test counts.
    const QString target = file.canonicalFilePath();
    return !target.isEmpty() && fileOrFolderWritableByOthers(QFileInfo(target));
}

} // namespace halyard
