/*
 * Attaches buffer probes to pads of a GStreamer pipeline and records the timing and loudness of
 * the audio passing them, for a test thread to read back later. Each public observer hands
 * PadObserver a State subclass built by make<>. PadObserver installs one buffer probe whose user
 * data is a heap copy of the shared_ptr, so the State stays alive while GStreamer can still call
 * it. onBuffer runs on the pad's streaming thread and writes results under the State's mutex. The
 * accessors copy fields out through readLocked under the same mutex. Times are milliseconds on the
 * pipeline clock: clockTimeMs gives when a sample was captured or is due, and clockNowMs gives
 * when a buffer arrived.
 */
#include "AudioProbes.h"

#include <gst/base/gstbasesink.h>
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Empty for an element without a factory, so name filters such as payloader's simply do not match
// it.
QString factoryName(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory ? QString::fromUtf8(GST_OBJECT_NAME(factory)) : QString();
}

// The audio of a buffer as samples between -1 and 1, for the 16-bit and float formats.
struct Samples {
    // Stays 0 when the caps carry no rate. clockTimeMs then returns -1, and GapState's window loop
    // does not run.
    int rate = 0;
    QList<float> values;
};

// Reads format, rate and channel count from the pad's current caps and maps the buffer read-only.
// Only the first channel of each frame is kept, with S16LE scaled by 1/32768. Example: an 8-byte
// stereo S16LE buffer has 4 values, and indices 0 and 2 give two samples. Other formats return the
// rate with no values.
Samples readSamples(GstPad* pad, GstBuffer* buffer)
{
    Samples samples;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        return samples;
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    const QString format = QString::fromUtf8(gst_structure_get_string(structure, "format"));
    // Defaults to one channel when the caps have no channels field, so the stride below is still
    // 1.
    int channels = 1;
    gst_structure_get_int(structure, "rate", &samples.rate);
    gst_structure_get_int(structure, "channels", &channels);
    gst_caps_unref(caps);
    GstMapInfo map;
    // A channel count below 1 would give a stride that never advances properly, so the buffer is
    // not read.
    if (channels < 1 || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return samples;
    if (format == QLatin1String("S16LE")) {
        const auto* data = reinterpret_cast<const qint16*>(map.data);
        for (gsize i = 0; i < map.size / 2; i += gsize(channels))
            samples.values.append(float(data[i]) / 32768.0f);
    } else if (format == QLatin1String("F32LE")) {
        const auto* data = reinterpret_cast<const float*>(map.data);
        for (gsize i = 0; i < map.size / 4; i += gsize(channels))
            samples.values.append(data[i]);
    }
    gst_buffer_unmap(buffer, &map);
    return samples;
}

// The clock time, in ms, at which the sample `index` of a buffer is captured or due: the pipeline's
// base time plus the sample's running time (plus, at a sink, the latency it waits).
double clockTimeMs(
    GstPad* pad, GstBuffer* buffer, qsizetype index, int rate, GstClockTime base, GstClockTime latency)
{
    // -1 means "no time", and every caller records a time only when it is greater than 0.
    if (!GST_BUFFER_PTS_IS_VALID(buffer) || rate <= 0)
        return -1;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event)
        return -1;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    // gst_util_uint64_scale computes index × GST_SECOND / rate without overflowing the product. At
    // 48000 Hz, index 480 adds 10,000,000 ns, which is 10 ms.
    const GstClockTime pts
        = GST_BUFFER_PTS(buffer) + gst_util_uint64_scale(guint64(index), GST_SECOND, guint64(rate));
    // The running time counts from the segment's start. Adding the element's base time gives the
    // absolute clock reading at which the sample falls due.
    const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
    gst_event_unref(event);
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return -1;
    return double(base + running + latency) / 1e6;
}

// Only a base sink waits out a latency before rendering. Any other element, or atSink false, adds
// 0.
GstClockTime sinkLatency(GstElement* element, bool atSink)
{
    return atSink && GST_IS_BASE_SINK(element) ? gst_base_sink_get_latency(GST_BASE_SINK(element)) : 0;
}

} // namespace

// Returns 0 while the pipeline has no clock. GapState then never sees a window as late, because 0
// is never greater than a due time.
double clockNowMs(GstElement* pipeline)
{
    GstClock* clock = gst_element_get_clock(pipeline);
    if (!clock)
        return 0;
    const double now = double(gst_clock_get_time(clock)) / 1e6;
    gst_object_unref(clock);
    return now;
}

// What every observer keeps: the pad it watches and the pipeline whose clock it reads. Each kind of
// observer looks at the buffers that pass on the pad's streaming thread.
struct PadObserver::State {
    // Referenced for the State's lifetime, so the streaming thread can still read the clock and
    // base time after the observer is gone.
    GstElement* pipeline = nullptr;
    // Not referenced: the element must outlive the observer, because sinkLatency reads it from the
    // streaming thread.
    GstElement* element = nullptr;
    // Null when the element has no static pad of that name. No probe is installed then, and the
    // observer records nothing.
    GstPad* pad = nullptr;
    // 0 until a probe is added, and the destructor removes nothing while it is 0.
    gulong probe = 0;
    // Mutable so const accessors can lock it. It guards every result field the subclasses write.
    mutable std::mutex mutex;

    State(GstElement* watchedPipeline, GstElement* watched, const char* padName)
        : pipeline(GST_ELEMENT(gst_object_ref(watchedPipeline)))
        , element(watched)
        , pad(gst_element_get_static_pad(watched, padName))
    {
    }
    // Drops the references taken in the constructor once the last shared_ptr copy goes, whether
    // that is the observer's or the probe's.
    virtual ~State()
    {
        if (pad)
            gst_object_unref(pad);
        gst_object_unref(pipeline);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Called for each buffer on the streaming thread, alongside accessor calls from other threads,
    // so results are touched only under mutex.
    virtual void onBuffer(GstPad* pad, GstBuffer* buffer) = 0;
};

// The probe gets its own heap copy of the shared_ptr, deleted by the destroy notify when GStreamer
// drops the probe. A callback still running during removal therefore still finds a live State.
PadObserver::PadObserver(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
    if (!m_state->pad)
        return;
    m_state->probe = gst_pad_add_probe(
        m_state->pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
            (*static_cast<std::shared_ptr<State>*>(data))->onBuffer(pad, GST_PAD_PROBE_INFO_BUFFER(info));
            // PROBE_OK passes each buffer on unchanged, so the probe only observes.
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<State>(m_state),
        [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
}

// Removing the probe stops new callbacks. The State may outlive this until the probe's copy is
// released.
PadObserver::~PadObserver()
{
    if (m_state->pad && m_state->probe)
        gst_pad_remove_probe(m_state->pad, m_state->probe);
}

namespace {

// Watches the sink pad when sink is true and the src pad otherwise. Onsets are therefore due times
// at a sink and capture times at a source.
struct BurstState : PadObserver::State {
    BurstState(GstElement* watchedPipeline, GstElement* watched, bool sink)
        : State(watchedPipeline, watched, sink ? "sink" : "src")
        , atSink(sink)
    {
    }
    const bool atSink;
    QList<double> onsets;
    // Persists across buffers, so quiet at the end of one buffer counts toward the 50 ms before a
    // loud sample in the next.
    int quietSamples = 0;

    // A burst starts where a loud sample follows at least 50 ms of quiet.
    void onBuffer(GstPad* watched, GstBuffer* buffer) override
    {
        const Samples samples = readSamples(watched, buffer);
        // rate/20 samples is 50 ms, for example 2400 samples at 48000 Hz.
        const int quietNeeded = samples.rate / 20;
        for (qsizetype i = 0; i < samples.values.size(); ++i) {
            const float level = std::fabs(samples.values.at(i));
            // Below 0.02 counts as quiet. A level between 0.02 and 0.1 neither extends the quiet
            // run nor resets it, and cannot start a burst.
            if (level < 0.02f) {
                ++quietSamples;
                continue;
            }
            if (level > 0.1f && quietSamples >= quietNeeded) {
                const double when = clockTimeMs(watched, buffer, i, samples.rate,
                    gst_element_get_base_time(pipeline), sinkLatency(element, atSink));
                const std::lock_guard lock(mutex);
                if (when > 0)
                    onsets.append(when);
            }
            // Any loud sample ends the quiet run, so the rest of a burst cannot record another
            // onset until 50 ms of quiet has passed again.
            if (level > 0.1f)
                quietSamples = 0;
        }
    }
};

struct GapState : PadObserver::State {
    using PadObserver::State::State;
    // Clock ms at which each gap window was due, possibly out of order across the three kinds of
    // gap.
    QList<double> gaps;
    double lastEnd = -1; // when the end of the last buffer was due

    void onBuffer(GstPad* watched, GstBuffer* buffer) override
    {
        const Samples samples = readSamples(watched, buffer);
        // A late window is played by no sound card: it is as much a gap as a silent one.
        const double arrived = clockNowMs(pipeline);
        const GstClockTime base = gst_element_get_base_time(pipeline);
        const GstClockTime latency = sinkLatency(element, true);
        const double first = clockTimeMs(watched, buffer, 0, samples.rate, base, latency);
        // With 5 ms windows, lastEnd 100 and first 115, the loop adds windows at 100, 105 and 110.
        // With buffers that follow on, first 100 adds none. The 1 ms slack lets a window end
        // slightly after first and still count.
        const std::lock_guard lock(mutex);
        // Time for which nothing came at all (a packet the jitter buffer gave up on) is a gap too.
        for (double missing = lastEnd;
             first > 0 && lastEnd > 0 && missing + GapMeter::kWindowMs <= first + 1.0;
             missing += GapMeter::kWindowMs)
            gaps.append(missing);
        // The due time just past this buffer's last sample. Example: 480 samples at 48000 Hz
        // starting at 2000 ms end at 2010. A buffer without a valid time leaves lastEnd as it was.
        if (first > 0 && samples.rate > 0)
            lastEnd = first + 1000.0 * double(samples.values.size()) / samples.rate;
        // 5 ms windows are 240 samples at 48000 Hz. A trailing part shorter than a window is not
        // examined.
        const qsizetype window = qsizetype(samples.rate * GapMeter::kWindowMs / 1000.0);
        for (qsizetype start = 0; window > 0 && start + window <= samples.values.size(); start += window) {
            float peak = 0;
            for (qsizetype i = start; i < start + window; ++i)
                peak = std::max(peak, std::fabs(samples.values.at(i)));
            const double due = clockTimeMs(watched, buffer, start, samples.rate, base, latency);
            // A window is appended once even if it is both silent and late.
            if (due > 0 && (peak < 0.02f || arrived > due))
                gaps.append(due);
        }
    }
};

struct DiscontinuityState : PadObserver::State {
    using PadObserver::State::State;
    qsizetype count = 0;

    void onBuffer(GstPad*, GstBuffer* buffer) override
    {
        // Checked before locking, so buffers without the flag never take the mutex.
        if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT))
            return;
        const std::lock_guard lock(mutex);
        ++count;
    }
};

struct LevelState : PadObserver::State {
    using PadObserver::State::State;
    // The largest absolute sample since construction or the last reset.
    float loudest = 0;
    // Counts every buffer, including those in formats readSamples cannot decode.
    qsizetype buffers = 0;

    void onBuffer(GstPad* watched, GstBuffer* buffer) override
    {
        const Samples samples = readSamples(watched, buffer);
        float peak = 0;
        for (float value : samples.values)
            peak = std::max(peak, std::fabs(value));
        const std::lock_guard lock(mutex);
        loudest = std::max(loudest, peak);
        ++buffers;
    }
};

struct ReturnState : PadObserver::State {
    ReturnState(GstElement* watchedPipeline, GstElement* watched, const char* padName, double breakLength,
        std::optional<double> loudness)
        : State(watchedPipeline, watched, padName)
        , breakMs(breakLength)
        , level(loudness)
    {
    }
    const double breakMs;
    const std::optional<double> level;
    QList<double> returns;
    std::optional<double> last;

    void onBuffer(GstPad* watched, GstBuffer* buffer) override
    {
        // With a level set, a buffer whose peak does not exceed it is ignored entirely. It leaves
        // last unchanged, so quiet time counts toward the break.
        if (level) {
            float peak = 0;
            for (float value : readSamples(watched, buffer).values)
                peak = std::max(peak, std::fabs(value));
            if (peak <= *level)
                return;
        }
        // Uses arrival time on the clock rather than the buffer's timestamp.
        const double now = clockNowMs(pipeline);
        const std::lock_guard lock(mutex);
        // The first counted buffer always records. After that, a buffer records only if it follows
        // a break of at least breakMs. Example: with breakMs 200, arrivals at 0, 50 and 300 record
        // 0 and 300.
        if (!last || now - *last >= breakMs)
            returns.append(now);
        last = now;
    }
};

struct StallState : PadObserver::State {
    StallState(GstElement* watchedPipeline, GstElement* watched, int stall)
        : State(watchedPipeline, watched, "src")
        , stallMs(stall)
    {
    }
    const int stallMs;
    // Clock ms at which the next stall is due, -1 until the first buffer.
    double next = -1;
    QList<SenderStall::Stall> stalls;

    void onBuffer(GstPad*, GstBuffer*) override
    {
        const double now = clockNowMs(pipeline);
        // The first buffer schedules the first stall one second later.
        if (next < 0)
            next = now + 1000;
        if (now < next)
            return;
        // Advancing from the schedule rather than from now keeps stalls on a one-second grid. A
        // thread several seconds behind stalls on each following buffer until next passes now.
        next += 1000;
        // Sleeping inside the probe holds the streaming thread, so no buffer passes the pad
        // meanwhile.
        g_usleep(gulong(stallMs) * 1000);
        // Read after waking, so lengthMs is the real hold, which can exceed stallMs.
        const double resumed = clockNowMs(pipeline);
        const std::lock_guard lock(mutex);
        stalls.append(SenderStall::Stall {now, resumed - now});
    }
};

// An unchecked static_cast: the caller must name the type the State was created as.
template <typename Derived> Derived& as(const std::shared_ptr<PadObserver::State>& state)
{
    return static_cast<Derived&>(*state);
}

// Copies one field under the lock, giving the caller a snapshot while the probe keeps writing.
template <typename Derived, typename Value>
Value readLocked(const std::shared_ptr<PadObserver::State>& state, Value Derived::*field)
{
    const std::lock_guard lock(state->mutex);
    return as<Derived>(state).*field;
}

// Builds the derived State and returns it as the base shared_ptr that PadObserver's constructor
// takes.
template <typename Derived, typename... Args> std::shared_ptr<PadObserver::State> make(Args&&... args)
{
    return std::make_shared<Derived>(std::forward<Args>(args)...);
}

} // namespace

// Walks every element of the nested bins and stops at the first match. The iterator's reference is
// dropped by g_value_reset, so the result is valid only while the pipeline holds it. Any result
// other than OK, a resync included, ends the search.
GstElement* findElement(GstElement* pipeline, bool (*match)(GstElement* element))
{
    if (!pipeline)
        return nullptr;
    GstElement* found = nullptr;
    GstIterator* iterator = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(iterator, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (match(element))
            found = element;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(iterator);
    return found;
}

GstElement* captureSource(GstElement* pipeline)
{
    // gst_bin_get_by_name returns a reference to the bin named "microphone". Inside it, the search
    // looks for a base source carrying the source flag.
    GstElement* capture = pipeline ? gst_bin_get_by_name(GST_BIN(pipeline), "microphone") : nullptr;
    if (!capture)
        return nullptr;
    GstElement* found = findElement(capture, [](GstElement* element) {
        return GST_IS_BASE_SRC(element) && GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SOURCE);
    });
    // Drops the bin's reference. The returned element remains owned by the pipeline.
    gst_object_unref(capture);
    return found;
}

GstElement* playbackSink(GstElement* pipeline)
{
    GstElement* sink = pipeline ? gst_bin_get_by_name(GST_BIN(pipeline), "playbacksink") : nullptr;
    if (sink)
        gst_object_unref(sink); // the pipeline holds it
    return sink;
}

GstElement* payloader(GstElement* pipeline)
{
    // Factory names starting "rtp" and ending "pay". Depayloader names also end in "pay", so they
    // are excluded explicitly.
    return findElement(pipeline, [](GstElement* element) {
        const QString name = factoryName(element);
        return name.startsWith(QLatin1String("rtp")) && name.endsWith(QLatin1String("pay"))
            && !name.endsWith(QLatin1String("depay"));
    });
}

BurstClock::BurstClock(GstElement* pipeline, GstElement* element, bool atSink)
    : PadObserver(make<BurstState>(pipeline, element, atSink))
{
}

QList<double> BurstClock::onsets() const
{
    return readLocked(m_state, &BurstState::onsets);
}

GapMeter::GapMeter(GstElement* pipeline, GstElement* sink)
    : PadObserver(make<GapState>(pipeline, sink, "sink"))
{
}

QList<double> GapMeter::gapWindows() const
{
    return readLocked(m_state, &GapState::gaps);
}

LevelMeter::LevelMeter(GstElement* pipeline, GstElement* element, const char* padName)
    : PadObserver(make<LevelState>(pipeline, element, padName))
{
}

double LevelMeter::loudest() const
{
    return readLocked(m_state, &LevelState::loudest);
}

qsizetype LevelMeter::buffers() const
{
    return readLocked(m_state, &LevelState::buffers);
}

void LevelMeter::reset()
{
    // One lock covers both fields, so a reader never sees loudest cleared while buffers is not.
    const std::lock_guard lock(m_state->mutex);
    as<LevelState>(m_state).loudest = 0;
    as<LevelState>(m_state).buffers = 0;
}

FlowReturns::FlowReturns(GstElement* pipeline, GstElement* element, const char* padName, double breakMs,
    std::optional<double> level)
    : PadObserver(make<ReturnState>(pipeline, element, padName, breakMs, level))
{
}

QList<double> FlowReturns::returns() const
{
    return readLocked(m_state, &ReturnState::returns);
}

std::optional<double> FlowReturns::lastArrival() const
{
    return readLocked(m_state, &ReturnState::last);
}

Discontinuities::Discontinuities(GstElement* pipeline, GstElement* element, const char* padName)
    : PadObserver(make<DiscontinuityState>(pipeline, element, padName))
{
}

qsizetype Discontinuities::count() const
{
    return readLocked(m_state, &DiscontinuityState::count);
}

SenderStall::SenderStall(GstElement* pipeline, GstElement* element, int stallMs)
    : PadObserver(make<StallState>(pipeline, element, stallMs))
{
}

QList<SenderStall::Stall> SenderStall::stalls() const
{
    return readLocked(m_state, &StallState::stalls);
}

// For each stall, counts the gap windows in [at, at + 1000) and converts the count to ms. Example:
// three 5 ms windows give 15.
QList<double> gapAfterEachStall(const QList<SenderStall::Stall>& stalls, const QList<double>& gapWindows)
{
    QList<double> gaps;
    for (const SenderStall::Stall& stall : stalls) {
        const auto inSecond
            = [&stall](double window) { return window >= stall.at && window < stall.at + 1000; };
        gaps.append(
            double(std::count_if(gapWindows.begin(), gapWindows.end(), inSecond)) * GapMeter::kWindowMs);
    }
    return gaps;
}
