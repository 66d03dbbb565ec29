#include <Halyard/log/Logger.h>

#include <Halyard/log/TxDefaultLogger.h>

namespace halyard {

std::optional<LogLevel> logLevelFromRaw(int raw)
{
    if (raw < static_cast<int>(LogLevel::none) || raw > static_cast<int>(LogLevel::all))
        return std::nullopt;
    return static_cast<LogLevel>(raw);
}

Logger& Logger::shared()
{
    static Logger instance;
    return instance;
}

Logger::Logger()
    : m_customLogger(std::make_shared<TxDefaultLogger>())
{
}

std::shared_ptr<TxLogger> Logger::customLogger() const
{
    const std::lock_guard lock(m_sinkMutex);
    return m_customLogger;
}

void Logger::setCustomLogger(std::shared_ptr<TxLogger> sink)
{
    const std::lock_guard lock(m_sinkMutex);
    m_customLogger = std::move(sink);
}

bool Logger::passes(LogLevel kind) const
{
    const LogLevel level = verboseLevel();
    return level == kind || level == LogLevel::all;
}

void Logger::info(const QString& message)
{
    write(LogLevel::info, infoGlyph(), message);
}

void Logger::error(const QString& message)
{
    write(LogLevel::error, errorGlyph(), message);
}

void Logger::warning(const QString& message)
{
    write(LogLevel::warning, warningGlyph(), message);
}

void Logger::success(const QString& message)
{
    write(LogLevel::success, successGlyph(), message);
}

void Logger::verto(const QString& message)
{
    write(LogLevel::verto, warningGlyph(), message);
}

void Logger::stats(const QString& message)
{
    write(LogLevel::stats, statsGlyph(), message);
}

void Logger::write(LogLevel kind, const QString& glyph, const QString& message)
{
    if (!passes(kind))
        return;
    // The sink is called outside the lock: a sink may take its time, or log itself.
    const std::shared_ptr<TxLogger> sink = customLogger();
    if (!sink)
        return;
    sink->log(kind, QStringLiteral("TxClient") + m_timeStamp.now() + glyph + u' ' + message + u'\n');
}

} // namespace halyard
