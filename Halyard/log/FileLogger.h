#pragma once

#include <QString>

#include <atomic>
#include <memory>

class QThreadPool;

namespace halyard {

// The voice library's file log, "appLog2.txt" in the user's Documents folder. It is written only once
// file logging has been switched on for the process (the push path does; nothing switches it off), and
// grows across launches. A line is the local date and time, ": ", the message and four line feeds.
//
// Writing blocks on the disk, so it happens on a worker thread of the logger's own, one line after the
// other in the order logged; the caller never waits.
class FileLogger {
public:
    // Logs to `path`.
    explicit FileLogger(QString path);
    // Waits for the lines still being written.
    ~FileLogger();
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    // The process's file log, in the Documents folder (none, and nothing written, when the user has none).
    static FileLogger& shared();

    static bool fileLoggingEnabled() { return s_fileLoggingEnabled.load(); }
    static void setFileLoggingEnabled(bool enabled) { s_fileLoggingEnabled.store(enabled); }

    // Where the lines go; empty when nowhere.
    QString logFileURL() const { return m_path; }
    // Appends one line with the current date and time, when file logging is on.
    void log(const QString& message);
    // Appends `text` to the file at `path` when file logging is on: at its end when it exists, else in
    // one atomic write that creates it. A failure is logged and the text dropped.
    void appendToLogFile(const QString& text, const QString& path);
    // Blocks until every line logged so far is written.
    void waitForWrites();

private:
    static std::atomic<bool> s_fileLoggingEnabled;
    const QString m_path;
    std::unique_ptr<QThreadPool> m_writer;
};

} // namespace halyard
