#pragma once

#include <Halyard/diagnostics/LogEntry.h>
#include <Halyard/time/Clock.h>

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

namespace halyard {

// What a call's log capture keeps.
struct LogCollectorConfig {
    // Capture allowed at all.
    bool enabled = false;
    // The lowest level kept: "debug", "info", "warn" or "error", in any letter case; any other name keeps
    // everything.
    QString level;
    // The most entries kept; the oldest go first. None at all when not above 0.
    int maxEntries = 0;
};

// The log lines of one call, captured for its call report: filtered by level and bounded, the newest
// kept. Level names rank "debug" < "info" < "warn" < "error"; a name outside them ranks as "debug".
// Every operation may be called from any thread.
class ZuzidaLogCollector {
public:
    explicit ZuzidaLogCollector(LogCollectorConfig config, std::shared_ptr<Clock> clock = Clock::system());

    // Begins capturing with an empty buffer; nothing when the configuration is not enabled.
    void start();
    // Ends capturing; what was captured stays readable.
    void stop();
    // Captures one entry while capturing: its time, `level` in lower case, `message` unchanged and the
    // `context` values as JSON values. Below the configured level it is dropped, unless `force`.
    void log(const QString& level, const QString& message,
        const std::optional<QVariantMap>& context = std::nullopt, bool force = false);

    QList<LogEntry> entries() const;
    // The entries, leaving none.
    QList<LogEntry> drain();
    int count() const;
    void clear();
    // Removes what is left of `delivered`, an earlier copy of the entries: the oldest ones the buffer
    // still holds of it (the very oldest may have gone meanwhile). Entries captured since it was
    // taken stay.
    void removeDelivered(const QList<LogEntry>& delivered);
    bool isCapturingLogs() const;
    bool isEnabled() const { return m_config.enabled; }

private:
    const LogCollectorConfig m_config;
    const std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_lock;
    QList<LogEntry> m_buffer;
    bool m_isCapturing = false;
};

} // namespace halyard
