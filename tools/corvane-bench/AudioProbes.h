#pragma once

#include <QList>

#include <memory>
#include <mutex>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// Observers of the audio inside an engine connection's pipeline. Each watches one pad from its
// streaming thread; times are clock times of the shared system clock, in milliseconds.

// The element of `pipeline` (searched through its bins) that `match` picks, or null. Not referenced.
GstElement* findElement(GstElement* pipeline, bool (*match)(GstElement* element));
// The capture source of a connection playing a test tone.
GstElement* captureSource(GstElement* pipeline);
// The playback sink of a connection that discards what it plays.
GstElement* playbackSink(GstElement* pipeline);
// The RTP payloader of the sending branch, once the codec is negotiated.
GstElement* payloader(GstElement* pipeline);

// The moments tone bursts start, on a source's output (when captured) or a sink's input (when due).
class BurstClock {
public:
    // `atSink`: times are when the sink is due to play the sample, its latency included.
    BurstClock(GstElement* pipeline, GstElement* element, bool atSink);
    ~BurstClock();
    BurstClock(const BurstClock&) = delete;
    BurstClock& operator=(const BurstClock&) = delete;

    QList<double> onsets() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Windows of silence in what a sink is due to play, for a sender playing a steady tone.
class SilenceMeter {
public:
    SilenceMeter(GstElement* pipeline, GstElement* sink);
    ~SilenceMeter();
    SilenceMeter(const SilenceMeter&) = delete;
    SilenceMeter& operator=(const SilenceMeter&) = delete;

    static constexpr double kWindowMs = 5.0;
    // When each silent window is due.
    QList<double> silentWindows() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Holds a sending branch's thread for `stallMs` once a second, as a stalled sender would.
class SenderStall {
public:
    SenderStall(GstElement* pipeline, GstElement* element, int stallMs);
    ~SenderStall();
    SenderStall(const SenderStall&) = delete;
    SenderStall& operator=(const SenderStall&) = delete;

    // When each stall began.
    QList<double> stalls() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
