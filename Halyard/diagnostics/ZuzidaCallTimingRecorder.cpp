/*
 * Records the first steady-clock time of each call set-up milestone under a mutex and, once both
 * `callActive` and `dtlsConnected` are present, builds a breakdown exactly once. `mark()` stores
 * times in a map keyed by milestone and decides when to emit. `breakdown()` walks the label table
 * of the recorder's direction and keeps only milestones that were recorded. It sorts those rows by
 * time and writes each row's gap to the previous row and its offset from the start, in
 * milliseconds. `rawValue` and `timingDirectionFromRawValue` turn a direction into its text and
 * back.
 */
#include <Halyard/diagnostics/ZuzidaCallTimingRecorder.h>

#include <QList>

#include <algorithm>
#include <chrono>
#include <utility>

namespace halyard {

namespace {

using Milestone = CallTimingMilestone;

// Pairs a milestone with the row text the breakdown prints for it.
struct Label {
    Milestone milestone;
    const char* text;
};

// The rows a breakdown may list, by direction; their order breaks ties between equal times.
const QList<Label>& labels(ZuzidaCallTimingRecorder::Direction direction)
{
    // Function-local statics are built once, on first use. A milestone missing from the
    // direction's table is never printed, even when marked. Inbound has no `inviteSent`,
    // `remoteRinging`, `earlyMedia` or `callAnsweredByRemote`, and outbound has no
    // `inviteReceived`, `answerInitiated` or `answerSent`.
    static const QList<Label> inbound {
        {Milestone::callStart, "Call Start"},
        {Milestone::inviteReceived, "Invite received"},
        {Milestone::answerInitiated, "Answer initiated"},
        {Milestone::peerCreated, "Peer object created"},
        {Milestone::mediaDevicesAcquired, "Media devices acquired"},
        {Milestone::peerSetupComplete, "Peer setup complete"},
        {Milestone::sdpNegotiationStarted, "SDP negotiation started"},
        {Milestone::localSdpCreated, "SDP answer generated"},
        {Milestone::localSdpSet, "Local description applied"},
        {Milestone::iceGatheringStarted, "ICE candidate gathering started"},
        {Milestone::firstIceCandidate, "First ICE candidate found"},
        {Milestone::firstSrflxRelayCandidate, "First server-reflexive/relay candidate found"},
        {Milestone::answerSent, "Answer sent to server"},
        {Milestone::remoteSdpReceived, "Remote SDP received"},
        {Milestone::remoteSdpSet, "Remote description applied"},
        {Milestone::iceGatheringComplete, "All ICE candidates gathered"},
        {Milestone::iceConnected, "ICE connection established"},
        {Milestone::dtlsConnected, "Secure media channel established (DTLS)"},
        {Milestone::callActive, "Call is active"},
    };
    static const QList<Label> outbound {
        {Milestone::callStart, "Call Start"},
        {Milestone::peerCreated, "Peer object created"},
        {Milestone::mediaDevicesAcquired, "Media devices acquired"},
        {Milestone::peerSetupComplete, "Peer setup complete"},
        {Milestone::sdpNegotiationStarted, "SDP negotiation started"},
        {Milestone::localSdpCreated, "SDP offer generated"},
        {Milestone::localSdpSet, "Local description applied"},
        {Milestone::iceGatheringStarted, "ICE candidate gathering started"},
        {Milestone::inviteSent, "SDP sent to server"},
        {Milestone::firstIceCandidate, "First ICE candidate found"},
        {Milestone::firstSrflxRelayCandidate, "First server-reflexive/relay candidate found"},
        {Milestone::remoteRinging, "Remote side ringing"},
        {Milestone::earlyMedia, "Early media received from server"},
        {Milestone::remoteSdpReceived, "Remote SDP received"},
        {Milestone::remoteSdpSet, "Remote description applied"},
        {Milestone::iceGatheringComplete, "All ICE candidates gathered"},
        {Milestone::iceConnected, "ICE connection established"},
        {Milestone::dtlsConnected, "Secure media channel established (DTLS)"},
        {Milestone::callAnsweredByRemote, "Call answered by remote side"},
        {Milestone::callActive, "Call is active"},
    };
    // Any direction other than inbound gets the outbound table.
    return direction == ZuzidaCallTimingRecorder::Direction::inbound ? inbound : outbound;
}

QString milliseconds(double value)
{
    // Two decimals and an "ms" suffix, e.g. 1.5 gives "1.50ms".
    return QString::asprintf("%.2fms", value);
}

} // namespace

double ZuzidaCallTimingRecorder::defaultNow()
{
    // Seconds since the steady clock's epoch; only differences between two readings mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Members initialise in declaration order, so `m_now` is set before `m_startTime` reads it. The
// `callStart` entry then holds exactly the start time, and its row shows 0.00ms.
ZuzidaCallTimingRecorder::ZuzidaCallTimingRecorder(Direction direction, QString mode, Now now)
    : m_direction(direction)
    , m_mode(std::move(mode))
    , m_now(std::move(now))
    , m_startTime(m_now())
    , m_milestones {{Milestone::callStart, m_startTime}}
{
}

void ZuzidaCallTimingRecorder::mark(CallTimingMilestone milestone)
{
    // A `unique_lock` rather than a guard, so the lock can be let go before the callback runs.
    std::unique_lock lock(m_lock);
    // The first time counts; a repeated mark changes nothing and cannot trigger the breakdown
    // again.
    if (m_milestones.contains(milestone))
        return;
    m_milestones.emplace(milestone, m_now());
    // Emits only on the mark that completes the pair, whichever of the two comes last; `m_didEmit`
    // stops any later mark from building a second breakdown.
    if (m_didEmit || !m_milestones.contains(Milestone::callActive)
        || !m_milestones.contains(Milestone::dtlsConnected))
        return;
    m_didEmit = true;
    // Built while still locked, because `breakdown()` reads `m_milestones` without locking.
    const QStringList lines = breakdown();
    // The mutex is not recursive, so releasing it first lets the callback call `mark()` or
    // `didEmit()` without deadlocking.
    lock.unlock();
    // When no callback is set, the lines are dropped and `m_didEmit` stays true, so no breakdown
    // will ever be delivered.
    if (onCallTimingsReady)
        onCallTimingsReady(lines);
}

bool ZuzidaCallTimingRecorder::didEmit() const
{
    const std::lock_guard lock(m_lock);
    return m_didEmit;
}

QStringList ZuzidaCallTimingRecorder::breakdown() const
{
    // For example "[CallTimings][outbound][trickle]", which begins every line.
    const QString prefix
        = QStringLiteral("[CallTimings][") + rawValue(m_direction) + QStringLiteral("][") + m_mode + u']';
    struct Row {
        qsizetype position;
        QString label;
        double fromStart;
    };
    QList<Row> rows;
    const QList<Label>& table = labels(m_direction);
    for (qsizetype position = 0; position < table.size(); ++position) {
        const auto recorded = m_milestones.find(table[position].milestone);
        if (recorded != m_milestones.end())
            rows.append({position, QString::fromLatin1(table[position].text),
                (recorded->second - m_startTime) * 1000.0});
    }
    // A stable sort keeps table order among equal times, so the table breaks ties.
    std::stable_sort(rows.begin(), rows.end(),
        [](const Row& left, const Row& right) { return left.fromStart < right.fromStart; });

    const QString separator = prefix + u' ' + QString(74, u'-');
    QStringList lines {prefix + QStringLiteral(" Call establishment timing breakdown:"),
        prefix + QStringLiteral("  Step  Delta  From Start"), separator};
    for (qsizetype index = 0; index < rows.size(); ++index) {
        // The first row has nothing before it, so it shows "-". Rows at 0, 40 and 55 ms give
        // deltas "-", "40.00ms" and "15.00ms".
        const QString delta = index == 0 ? QStringLiteral("-")
                                         : milliseconds(rows[index].fromStart - rows[index - 1].fromStart);
        lines.append(prefix + QStringLiteral("  ") + rows[index].label + QStringLiteral("  ") + delta
            + QStringLiteral("  ") + milliseconds(rows[index].fromStart));
    }
    lines.append(separator);
    return lines;
}

QString rawValue(ZuzidaCallTimingRecorder::Direction direction)
{
    return direction == ZuzidaCallTimingRecorder::Direction::inbound ? QStringLiteral("inbound")
                                                                     : QStringLiteral("outbound");
}

std::optional<ZuzidaCallTimingRecorder::Direction> timingDirectionFromRawValue(const QString& raw)
{
    // The match is exact and case-sensitive: "Inbound" yields none.
    for (const auto direction :
        {ZuzidaCallTimingRecorder::Direction::outbound, ZuzidaCallTimingRecorder::Direction::inbound}) {
        if (rawValue(direction) == raw)
            return direction;
    }
    return std::nullopt;
}

} // namespace halyard
