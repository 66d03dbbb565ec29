/*
 * Keeps one connection-timing run at a time behind a single mutex: start stores a steady-clock
 * reading in seconds, each mark stores the milliseconds since that reading under a name, and end
 * turns the stamps into a boxed table logged at info level. markFirstCandidate stamps through
 * markLocked because calling mark would lock the non-recursive mutex a second time on the same
 * thread.
 */
#include <Halyard/diagnostics/CallTimingBenchmark.h>

#include <Halyard/diagnostics/ZuzidaCallTimingRecorder.h>
#include <Halyard/log/Logger.h>

#include <QList>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace halyard {

namespace {

void log(const QString& message)
{
    Logger::shared().info(QStringLiteral("CallTimingBenchmark:: ") + message);
}

// Milliseconds as the table writes them: truncated toward zero.
QString whole(double milliseconds)
{
    // Truncation, not rounding: 12.9 ms is written "12" and -0.4 ms becomes "0".
    return QString::number(qint64(std::trunc(milliseconds)));
}

// `text` followed by blanks up to `width` characters, or cut to its first `width` characters.
QString fitted(const QString& text, qsizetype width)
{
    // With width 6, "45ms" gains two blanks, but "12345ms" is cut to "12345m", so a time of five
    // or more digits loses its "ms" ending.
    return text.size() >= width ? text.left(width) : text + QString(width - text.size(), u' ');
}

QString frame(QChar left, QChar right)
{
    // 58 box characters between the two corners make the frame 60 characters wide.
    return left + QString(58, u'═') + right;
}

} // namespace

CallTimingBenchmark& CallTimingBenchmark::shared()
{
    // A function-local static is built once, even when first called from several threads at once,
    // and lives until the process exits.
    static CallTimingBenchmark benchmark(&ZuzidaCallTimingRecorder::defaultNow);
    return benchmark;
}

CallTimingBenchmark::CallTimingBenchmark(Now now)
    : m_now(std::move(now))
{
}

void CallTimingBenchmark::start(bool isOutbound)
{
    const std::lock_guard lock(m_lock);
    m_totalTimer = m_now();
    m_milestones.clear();
    m_isFirstCandidate = true;
    m_isOutbound = isOutbound;
    m_isActive = true;
    log(QStringLiteral("Started %1 call benchmarking")
            .arg(isOutbound ? QStringLiteral("OUTBOUND") : QStringLiteral("INBOUND")));
}

void CallTimingBenchmark::mark(const QString& name)
{
    const std::lock_guard lock(m_lock);
    markLocked(name);
}

void CallTimingBenchmark::markLocked(const QString& name)
{
    if (!m_isActive || !m_totalTimer)
        return;
    // Both readings are seconds, so the difference is scaled to milliseconds: a start at 100.25 s
    // and a reading at 100.70 s give 450 ms.
    const double elapsed = (m_now() - *m_totalTimer) * 1000.0;
    m_milestones.insert_or_assign(name, elapsed);
    log(QStringLiteral("Marked '%1' at %2ms").arg(name, whole(elapsed)));
}

void CallTimingBenchmark::markFirstCandidate()
{
    const std::lock_guard lock(m_lock);
    if (!m_isActive || !m_isFirstCandidate)
        return;
    // The flag is cleared before stamping so that only the first call of a run counts; start and
    // reset set it again.
    m_isFirstCandidate = false;
    markLocked(QString::fromLatin1(CallBenchmarkMilestone::firstIceCandidate));
}

bool CallTimingBenchmark::isActive() const
{
    const std::lock_guard lock(m_lock);
    return m_isActive;
}

void CallTimingBenchmark::end()
{
    const std::lock_guard lock(m_lock);
    if (!m_isActive || !m_totalTimer)
        return;
    m_isActive = false;
    // The total is read at end, so it can exceed the last stamp's time.
    log(table((m_now() - *m_totalTimer) * 1000.0));
}

void CallTimingBenchmark::reset()
{
    const std::lock_guard lock(m_lock);
    m_totalTimer.reset();
    m_milestones.clear();
    m_isFirstCandidate = true;
    m_isOutbound = false;
    m_isActive = false;
    log(QStringLiteral("Reset benchmark state"));
}

// The lines are composed as listed, not re-aligned: only the frame lines are 60 characters wide.
QString CallTimingBenchmark::table(double totalMs) const
{
    QList<std::pair<QString, double>> stamps(m_milestones.begin(), m_milestones.end());
    // The map is ordered by name; a stable sort on time keeps names with equal times in
    // alphabetical order.
    std::stable_sort(stamps.begin(), stamps.end(),
        [](const auto& left, const auto& right) { return left.second < right.second; });

    QStringList lines {frame(u'╔', u'╗'),
        QStringLiteral("║") + QString(7, u' ')
            + (m_isOutbound ? QStringLiteral("OUTBOUND") : QStringLiteral("INBOUND"))
            + QStringLiteral(" CALL CONNECTION BENCHMARK RESULTS") + QString(10, u' ') + QStringLiteral("║"),
        frame(u'╠', u'╣')};
    for (qsizetype index = 0; index < stamps.size(); ++index) {
        const auto& [name, time] = stamps[index];
        // Each row after the first shows the gap to the row above in time order: stamps at 120 ms
        // and 450 ms give "(+330ms)" on the second row.
        const QString delta = index == 0
            ? QString()
            : QStringLiteral("(+") + whole(time - stamps[index - 1].second) + QStringLiteral("ms)");
        // A row is 3 + 35 + 1 + 6 + 1 + 10 + 2 = 58 characters wide, with names longer than 35
        // characters cut short.
        lines.append(QStringLiteral("║  ") + fitted(name, 35) + u' '
            + fitted(whole(time) + QStringLiteral("ms"), 6) + u' ' + fitted(delta, 10)
            + QStringLiteral(" ║"));
    }
    lines.append(frame(u'╠', u'╣'));
    lines.append(QStringLiteral("║  TOTAL CONNECTION TIME: ")
        + fitted(whole(totalMs) + QStringLiteral("ms"), 6) + QStringLiteral(" ║"));
    lines.append(frame(u'╚', u'╝'));
    return u'\n' + lines.join(u'\n');
}

} // namespace halyard
