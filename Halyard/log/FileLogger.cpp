/*
 * Appends log text to a file from a one-thread pool, so callers never wait on the disk. log stamps
 * a message and appendToLogFile queues it; the pool's single thread runs the writes one at a time,
 * in queue order. waitForWrites and the destructor block until the queue is empty. The enabling
 * flag is process-wide and atomic, read on every append, and failures go to the shared Logger.
 */
#include <Halyard/log/FileLogger.h>

#include <Halyard/log/Logger.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

namespace halyard {

namespace {

void reportFailure(const QString& description)
{
    Logger::shared().error(QStringLiteral("FileLogger :: Error writing to log file: ") + description);
}

// Runs on the writer thread.
void write(const QString& path, const QByteArray& bytes)
{
    // An existing file is appended in place. A new one is written through QSaveFile, so it appears
    // only once its first text is fully written.
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            reportFailure(file.errorString());
            return;
        }
        if (file.write(bytes) != bytes.size())
            reportFailure(file.errorString());
        return;
    }
    // Creates missing parent folders. A failure here shows up as the open or commit error that
    // follows.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        reportFailure(file.errorString());
}

QString documentsLogPath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Without a Documents location the path is empty, and appendToLogFile then drops every line.
    return documents.isEmpty() ? QString() : QDir(documents).filePath(QStringLiteral("appLog2.txt"));
}

} // namespace

std::atomic<bool> FileLogger::s_fileLoggingEnabled {false};

FileLogger::FileLogger(QString path)
    : m_path(std::move(path))
    , m_writer(std::make_unique<QThreadPool>())
{
    // One thread keeps lines in the order they were logged.
    m_writer->setMaxThreadCount(1);
}

FileLogger::~FileLogger()
{
    waitForWrites();
}

FileLogger& FileLogger::shared()
{
    static FileLogger logger(documentsLogPath());
    return logger;
}

void FileLogger::log(const QString& message)
{
    const QString time = QLocale::system().toString(
        QDateTime::currentDateTime(), QStringLiteral("MMM d, yyyy 'at' h:mm:ss AP"));
    appendToLogFile(time + QStringLiteral(": ") + message + QStringLiteral("\n\n\n\n"), m_path);
}

void FileLogger::appendToLogFile(const QString& text, const QString& path)
{
    if (!fileLoggingEnabled() || path.isEmpty())
        return;
    const QByteArray bytes = text.toUtf8();
    // Empty text queues nothing, so it never creates the file.
    if (bytes.isEmpty())
        return;
    // Path and bytes are captured by value, because the job runs after the caller has returned.
    m_writer->start([path, bytes]() { write(path, bytes); });
}

void FileLogger::waitForWrites()
{
    m_writer->waitForDone();
}

} // namespace halyard
