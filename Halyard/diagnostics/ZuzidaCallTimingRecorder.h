#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace halyard {

// The set-up steps of a call, in the order of their numbers.
enum class CallTimingMilestone {
    callStart,
    inviteReceived,
    answerInitiated,
    peerCreated,
    mediaDevicesAcquired,
    peerSetupComplete,
    sdpNegotiationStarted,
    localSdpCreated,
    localSdpSet,
    iceGatheringStarted,
    inviteSent,
    answerSent,
    firstIceCandidate,
    firstSrflxRelayCandidate,
    remoteRinging,
    earlyMedia,
    remoteSdpReceived,
    remoteSdpSet,
    iceGatheringComplete,
    iceConnected,
    dtlsConnected,
    callAnsweredByRemote,
    callActive,
};

// How long one call takes to get established. The call, its peer and the voice client mark set-up
// milestones as they happen; the first time of each counts. As soon as the call is both active and its
// secure media channel is up, the recorder builds once a breakdown of the steps in the order they
// happened ("[CallTimings]" lines) and hands it to onCallTimingsReady.
//
// Marks may come from any thread.
class ZuzidaCallTimingRecorder {
public:
    enum class Direction { outbound, inbound };
    // Seconds on a steady clock.
    using Now = std::function<double()>;

    // The default clock: the machine's steady clock (its uptime), in seconds.
    static double defaultNow();

    // Reads the clock once: that is the call's start, recorded at once as `callStart`. `mode` goes
    // into every line's prefix ("trickle" or "standard").
    ZuzidaCallTimingRecorder(Direction direction, QString mode, Now now = &defaultNow);
    ZuzidaCallTimingRecorder(const ZuzidaCallTimingRecorder&) = delete;
    ZuzidaCallTimingRecorder& operator=(const ZuzidaCallTimingRecorder&) = delete;

    Direction direction() const { return m_direction; }
    QString mode() const { return m_mode; }
    double startTime() const { return m_startTime; }

    // Records the milestone's time unless it was recorded before. The mark that completes the pair
    // `callActive` and `dtlsConnected` builds the breakdown and, after the lock is let go, hands it to
    // onCallTimingsReady; no later mark does.
    void mark(CallTimingMilestone milestone);
    // Whether the breakdown has been built.
    bool didEmit() const;

    // Receives the breakdown lines, at most once. Set it right after creation.
    std::function<void(const QStringList&)> onCallTimingsReady;

private:
    QStringList breakdown() const;

    const Direction m_direction;
    const QString m_mode;
    const Now m_now;
    const double m_startTime;
    mutable std::mutex m_lock;
    std::map<CallTimingMilestone, double> m_milestones;
    bool m_didEmit = false;
};

// "outbound", "inbound".
QString rawValue(ZuzidaCallTimingRecorder::Direction direction);
// The direction whose text is exactly `raw`, or none.
std::optional<ZuzidaCallTimingRecorder::Direction> timingDirectionFromRawValue(const QString& raw);

} // namespace halyard
