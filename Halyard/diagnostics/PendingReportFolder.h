#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace halyard {

// The folder of call-report chunks waiting to be sent, shared by every call of the process. Its
// files hold phone numbers and addresses: the folder is the owner's alone (0700), each file too
// (0600). Every operation blocks on the file system: the uploader runs them on its worker thread.
class PendingReportFolder {
public:
    // What the folder may hold at most; beyond it the oldest files go first.
    struct Limits {
        qint64 maxBytes = 64 * 1024 * 1024;
        int maxFiles = 200;
        std::chrono::hours maxAge = std::chrono::hours(24 * 7);
    };

    PendingReportFolder(QString path, Limits limits);

    const QString& path() const { return m_path; }

    // Creates the folder and any missing parent, and keeps it owner-only; the error when it can't.
    std::optional<QString> prepare() const;
    // Writes `bytes` as the file `name` in one step (a reader never sees part of it); the error
    // when it can't.
    std::optional<QString> write(const QString& name, const QByteArray& bytes) const;
    // The pending files, oldest first: direct entries whose name ends exactly in ".json", not hidden,
    // in plain text order of their names. Empty when the folder can't be listed.
    QStringList pendingFiles() const;
    // The bytes of the file `name`, or the error.
    std::optional<QByteArray> read(const QString& name, QString* error) const;
    // False when the file is still there afterwards.
    bool remove(const QString& name) const;
    // Removes the files beyond the limits: those older than the age limit (by their last change),
    // then the oldest while there are too many or they are too large. Returns how many went.
    int prune(const QDateTime& now) const;

private:
    QString filePath(const QString& name) const;

    QString m_path;
    Limits m_limits;
};

} // namespace halyard
