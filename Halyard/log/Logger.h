#pragma once

#include <Halyard/log/LogLevel.h>
#include <Halyard/log/Timestamp.h>
#include <Halyard/log/TxLogger.h>

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace halyard {

// The voice-service library's one process-wide logger. A line passes when `verboseLevel` equals the
// operation's own level or is `all`; it then reads "TxClient" + time + glyph + " " + message + "\n"
// and goes to the sink. Every operation may be called from any thread; the level and the sink may be
// replaced while other threads log.
class Logger {
public:
    static Logger& shared();

    LogLevel verboseLevel() const { return m_verboseLevel.load(std::memory_order_relaxed); }
    void setVerboseLevel(LogLevel level) { m_verboseLevel.store(level, std::memory_order_relaxed); }

    // The sink; null drops every line.
    std::shared_ptr<TxLogger> customLogger() const;
    void setCustomLogger(std::shared_ptr<TxLogger> sink);

    // Whether a line of `kind` would pass; lets callers skip costly message building.
    bool passes(LogLevel kind) const;

    static QString statsGlyph() { return QStringLiteral("📊"); }
    static QString rightArrowGlyph() { return QStringLiteral("▶"); }
    static QString leftArrowGlyph() { return QStringLiteral("◀"); }
    static QString errorGlyph() { return QStringLiteral("🚫"); }
    static QString warningGlyph() { return QStringLiteral("🔔"); }
    static QString successGlyph() { return QStringLiteral("✅"); }
    static QString infoGlyph() { return QStringLiteral("🔵"); }

    void info(const QString& message);
    void error(const QString& message);
    void warning(const QString& message);
    void success(const QString& message);
    // Signalling traffic: each message sent and each frame received.
    void verto(const QString& message);
    void stats(const QString& message);

private:
    Logger();
    void write(LogLevel kind, const QString& glyph, const QString& message);

    std::atomic<LogLevel> m_verboseLevel {LogLevel::all};
    mutable std::mutex m_sinkMutex;
    std::shared_ptr<TxLogger> m_customLogger;
    Timestamp m_timeStamp;
};

} // namespace halyard
