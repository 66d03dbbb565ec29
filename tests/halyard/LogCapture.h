#pragma once

#include <Halyard/log/Logger.h>
#include <Halyard/log/TxDefaultLogger.h>

#include "support/QtPrinters.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

// A sink that records every line it is given, from any thread.
class RecordingSink : public halyard::TxLogger {
public:
    void log(halyard::LogLevel level, const QString& message) override
    {
        const std::lock_guard lock(m_mutex);
        m_entries.emplace_back(level, message);
    }

    std::vector<std::pair<halyard::LogLevel, QString>> entries() const
    {
        const std::lock_guard lock(m_mutex);
        return m_entries;
    }

    QStringList lines() const
    {
        QStringList result;
        for (const auto& entry : entries())
            result.append(entry.second);
        return result;
    }

    // Whether some line contains `text`.
    bool contains(const QString& text) const
    {
        for (const QString& line : lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<halyard::LogLevel, QString>> m_entries;
};

// Routes the shared Logger into a RecordingSink at `level` for the life of the object, then puts
// back the start-up state (level all, the standard-output sink).
class LogCapture {
public:
    explicit LogCapture(halyard::LogLevel level = halyard::LogLevel::all)
        : sink(std::make_shared<RecordingSink>())
    {
        halyard::Logger::shared().setVerboseLevel(level);
        halyard::Logger::shared().setCustomLogger(sink);
    }
    ~LogCapture()
    {
        halyard::Logger::shared().setVerboseLevel(halyard::LogLevel::all);
        halyard::Logger::shared().setCustomLogger(std::make_shared<halyard::TxDefaultLogger>());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::shared_ptr<RecordingSink> sink;
};
