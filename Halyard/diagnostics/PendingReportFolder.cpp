/*
 * Keeps a folder of pending report files that only the owner can reach, and stores, lists, reads,
 * removes and trims them. prepare must succeed before write, or write fails because the folder is
 * missing. Each file is written in one step under owner-only permissions. pendingFiles is the
 * shared list behind prune, which first drops files past the age limit and then the front of the
 * remaining list while count or total size is over the limits. No state is kept between calls
 * except the path and the limits.
 */
#include <Halyard/diagnostics/PendingReportFolder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace halyard {

namespace {
constexpr QFileDevice::Permissions kOwnerOnlyFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

PendingReportFolder::PendingReportFolder(QString path, Limits limits)
    : m_path(std::move(path))
    , m_limits(limits)
{
}

QString PendingReportFolder::filePath(const QString& name) const
{
    // Joins with a plain '/' and does not check `name`, so a caller must pass a bare file name.
    return m_path + u'/' + name;
}

std::optional<QString> PendingReportFolder::prepare() const
{
    // mkpath also succeeds when the folder already exists, so prepare can run on every start.
    if (!QDir().mkpath(m_path))
        return QStringLiteral("cannot create the folder ") + m_path;
    // Compares the exact permission set, so setPermissions runs only when anything differs,
    // including extra group or other bits.
    if (QFileInfo(m_path).permissions() != kOwnerOnlyFolder
        && !QFile::setPermissions(m_path, kOwnerOnlyFolder))
        return QStringLiteral("cannot restrict access to the folder ") + m_path;
    return std::nullopt;
}

std::optional<QString> PendingReportFolder::write(const QString& name, const QByteArray& bytes) const
{
    // QSaveFile writes to a temporary file and renames it into place on commit, so a reader sees
    // either nothing or the whole file.
    QSaveFile file(filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Permissions are set before any byte is written, so the report never sits in a file readable
    // by others.
    if (!file.setPermissions(kOwnerOnlyFile) || file.write(bytes) != bytes.size()) {
        // The error text is taken before cancelWriting, so the message reports the failure that
        // happened.
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

QStringList PendingReportFolder::pendingFiles() const
{
    QStringList names;
    const QStringList entries = QDir(m_path).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : entries) {
        // Requiring more than five characters rules out a bare ".json"; "a.json" is kept, "a.JSON"
        // and ".a.json" are not.
        if (!name.startsWith(u'.') && name.endsWith(QLatin1String(".json"), Qt::CaseSensitive)
            && name.size() > 5)
            names.append(name);
    }
    // std::sort gives plain UTF-16 order, whatever order the directory listing used.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<QByteArray> PendingReportFolder::read(const QString& name, QString* error) const
{
    QFile file(filePath(name));
    // On failure `error` is written through, so it must not be null then.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

bool PendingReportFolder::remove(const QString& name) const
{
    QFile::remove(filePath(name));
    // Success is judged by absence, so a file that was already gone counts as removed.
    return !QFileInfo::exists(filePath(name));
}

int PendingReportFolder::prune(const QDateTime& now) const
{
    // With the default limit of 168 hours, oldest is now minus 604800 seconds.
    const QDateTime oldest
        = now.addSecs(-std::chrono::duration_cast<std::chrono::seconds>(m_limits.maxAge).count());
    QStringList kept;
    QList<qint64> sizes;
    int removed = 0;
    for (const QString& name : pendingFiles()) {
        const QFileInfo info(filePath(name));
        // A file past the age limit whose removal fails stays in the lists and still counts toward
        // the count and size limits.
        if (info.lastModified() < oldest && remove(name)) {
            ++removed;
            continue;
        }
        kept.append(name);
        sizes.append(info.size());
    }
    qint64 bytes = std::accumulate(sizes.begin(), sizes.end(), qint64(0));
    // Example with maxFiles 200: 203 kept files under the byte limit lose the first three (203,
    // 202 and 201 are over 200), and the loop stops at i = 3.
    for (qsizetype i = 0;
         i < kept.size() && (kept.size() - i > m_limits.maxFiles || bytes > m_limits.maxBytes); ++i) {
        if (remove(kept.at(i))) {
            ++removed;
            bytes -= sizes.at(i);
        }
    }
    return removed;
}

} // namespace halyard
