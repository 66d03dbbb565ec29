#pragma once

#include <QList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// Observers of the audio inside an engine connection's pipeline. Each watches one pad from its
// streaming thread; times are clock times of the shared system clock, in milliseconds.

// The element of `pipeline` (searched through its bins) that `match` picks, or null. Not referenced.
GstElement* findElement(GstElement* pipeline, bool (*match)(GstElement* element));
// The source of a connection's capture branch.
GstElement* captureSource(GstElement* pipeline);
// The sink of a connection's playback branch.
GstElement* playbackSink(GstElement* pipeline);
// The RTP payloader of the sending branch, once the codec is negotiated.
GstElement* payloader(GstElement* pipeline);

// A probe on one pad, removed with the observer. What the probe writes lives in a state it shares,
// read back under the state's lock.
class PadObserver {
public:
    struct State;
    virtual ~PadObserver();
    PadObserver(const PadObserver&) = delete;
    PadObserver& operator=(const PadObserver&) = delete;

protected:
    explicit PadObserver(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// The moments tone bursts start, on a source's output (when captured) or a sink's input (when due).
class BurstClock : public PadObserver {
public:
    // `atSink`: times are when the sink is due to play the sample, its latency included.
    BurstClock(GstElement* pipeline, GstElement* element, bool atSink);

    QList<double> onsets() const;
};

// Gaps in what a sink is due to play, for a sender playing a steady tone: windows that are silent, that
// reach the sink after they were due (a sound card would have played nothing in their place), or for
// which nothing came at all.
class GapMeter : public PadObserver {
public:
    GapMeter(GstElement* pipeline, GstElement* sink);

    static constexpr double kWindowMs = 5.0;
    // When each window of a gap was due.
    QList<double> gapWindows() const;
};

// The loudest sample that passes a pad, between resets.
class LevelMeter : public PadObserver {
public:
    LevelMeter(GstElement* pipeline, GstElement* element, const char* padName);

    // Between 0 and 1 (full scale).
    double loudest() const;
    // How many buffers passed.
    qsizetype buffers() const;
    void reset();
};

// Holds a sending branch's thread for `stallMs` once a second, as a stalled sender would.
class SenderStall : public PadObserver {
public:
    struct Stall {
        double at = 0; // when it began
        // How long the thread was really held: a busy machine wakes it later than asked.
        double lengthMs = 0;
    };

    SenderStall(GstElement* pipeline, GstElement* element, int stallMs);

    QList<Stall> stalls() const;
};

// When what passes a pad comes back after a break: the clock time at which a buffer arrives after at
// least `breakMs` without one, the first buffer included. With a `level`, only buffers whose loudest
// sample passes it count: the moments sound is heard again.
class FlowReturns : public PadObserver {
public:
    FlowReturns(GstElement* pipeline, GstElement* element, const char* padName, double breakMs,
        std::optional<double> level = std::nullopt);

    QList<double> returns() const;
    // When the last buffer that counts arrived; none before the first.
    std::optional<double> lastArrival() const;
};

// The buffers that pass a pad marked as a new start, not following on from the one before.
class Discontinuities : public PadObserver {
public:
    Discontinuities(GstElement* pipeline, GstElement* element, const char* padName);

    qsizetype count() const;
};

// The clock time now of `pipeline`'s clock, in ms: what the observers' times are measured on.
double clockNowMs(GstElement* pipeline);

// The gap heard after each stall, in ms: the windows of `gapWindows` due within the second from the
// stall's start (stalls come once a second).
QList<double> gapAfterEachStall(const QList<SenderStall::Stall>& stalls, const QList<double>& gapWindows);
