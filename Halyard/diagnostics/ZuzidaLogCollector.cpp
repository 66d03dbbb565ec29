/*
 * Keeps a bounded, level-filtered buffer of one call's log entries, guarded by a mutex. `start()`
 * empties the buffer and turns capture on. `log()` appends while capturing and trims the oldest
 * entries beyond `maxEntries`. Readers copy, drain or clear the buffer, and `removeDelivered()`
 * drops whatever part of an earlier copy still sits at the buffer's head.
 */
#include <Halyard/diagnostics/ZuzidaLogCollector.h>

#include <Halyard/diagnostics/ReportTime.h>
#include <Halyard/log/Logger.h>

#include <QHash>

namespace halyard {

namespace {

int levelPriority(const QString& level)
{
    static const QHash<QString, int> priorities {
        {QStringLiteral("debug"), 0},
        {QStringLiteral("info"), 1},
        {QStringLiteral("warn"), 2},
        {QStringLiteral("error"), 3},
    };
    // Lower-cased first, so "WARN" ranks 2; any unknown name ranks 0, the same as "debug".
    return priorities.value(level.toLower(), 0);
}

} // namespace

ZuzidaLogCollector::ZuzidaLogCollector(LogCollectorConfig config, std::shared_ptr<Clock> clock)
    : m_config(std::move(config))
    , m_clock(std::move(clock))
{
}

void ZuzidaLogCollector::start()
{
    // With capture disabled, `m_isCapturing` never becomes true, so `log()` drops everything.
    if (!m_config.enabled)
        return;
    const std::lock_guard lock(m_lock);
    m_isCapturing = true;
    m_buffer.clear();
    Logger::shared().info(QStringLiteral("ZuzidaLogCollector: Started capturing logs"));
}

void ZuzidaLogCollector::stop()
{
    const std::lock_guard lock(m_lock);
    m_isCapturing = false;
    Logger::shared().info(QStringLiteral("ZuzidaLogCollector: Stopped capturing logs (captured %1 entries)")
                              .arg(m_buffer.size()));
}

void ZuzidaLogCollector::log(
    const QString& level, const QString& message, const std::optional<QVariantMap>& context, bool force)
{
    const std::lock_guard lock(m_lock);
    if (!m_isCapturing || !m_config.enabled)
        return;
    // `force` skips only the level filter; an entry logged while not capturing is still dropped.
    if (!force && levelPriority(level) < levelPriority(m_config.level))
        return;

    std::optional<QMap<QString, AnyCodable>> values;
    if (context) {
        values.emplace();
        for (auto value = context->cbegin(); value != context->cend(); ++value)
            values->insert(value.key(), AnyCodable(value.value()));
    }
    m_buffer.append(
        LogEntry {reportTimeText(m_clock->wallNow()), level.toLower(), message, std::move(values)});
    // A `maxEntries` of 0 or below clamps to 0, so each entry is removed right after it is
    // appended. With a maximum of 3 and a size of 4, one entry is removed from the front.
    const qsizetype surplus = m_buffer.size() - std::max(m_config.maxEntries, 0);
    if (surplus > 0)
        m_buffer.remove(0, surplus);
}

QList<LogEntry> ZuzidaLogCollector::entries() const
{
    const std::lock_guard lock(m_lock);
    return m_buffer;
}

QList<LogEntry> ZuzidaLogCollector::drain()
{
    const std::lock_guard lock(m_lock);
    // Returns the old buffer and leaves an empty one in its place.
    return std::exchange(m_buffer, {});
}

int ZuzidaLogCollector::count() const
{
    const std::lock_guard lock(m_lock);
    return int(m_buffer.size());
}

void ZuzidaLogCollector::clear()
{
    const std::lock_guard lock(m_lock);
    m_buffer.clear();
}

void ZuzidaLogCollector::removeDelivered(const QList<LogEntry>& delivered)
{
    const std::lock_guard lock(m_lock);
    // The buffer begins with a tail of `delivered`, the longest one that still fits.
    for (qsizetype kept = std::min(delivered.size(), m_buffer.size()); kept > 0; --kept) {
        // Longest overlap first. Given delivered [a,b,c] and buffer [b,c,d] (a already trimmed),
        // length 3 fails and length 2 matches, leaving [d]. With no overlap at all, the buffer is
        // left unchanged.
        if (std::equal(m_buffer.cbegin(), m_buffer.cbegin() + kept, delivered.cend() - kept)) {
            m_buffer.remove(0, kept);
            return;
        }
    }
}

bool ZuzidaLogCollector::isCapturingLogs() const
{
    const std::lock_guard lock(m_lock);
    return m_isCapturing;
}

} // namespace halyard
