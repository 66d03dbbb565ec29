/*
 * Attaches buffer probes to a pipeline's pads and records when tone bursts start, which windows a
 * sink is due to play silent, and when a sender's thread was stalled once a second. Each observer
 * owns a State derived from Watched. addProbe gives the callback a heap copy of the shared_ptr,
 * freed by the probe's destroy notify, and the callback reaches the State through stateOf.
 * Destructors call stop() to remove the probe, and the accessors copy results out under the
 * State's mutex. Elements are picked by factory name and properties: an audiotestsrc whose wave is
 * not 4 for capture, and a fakesink with sync on for playback.
 */
#include "AudioProbes.h"

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <cmath>
#include <cstring>

namespace {

// Empty for an element without a factory, which then matches none of the factory-name filters
// below.
QString factoryName(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory ? QString::fromUtf8(GST_OBJECT_NAME(factory)) : QString();
}

// The audio of a buffer as samples between -1 and 1, for the 16-bit and float formats.
struct Samples {
    int rate = 0;
    QList<float> values;
};

// Keeps the first channel of each frame, using the channel count as the stride. Example: a 16-byte
// stereo F32LE buffer holds 4 floats, and indices 0 and 2 give two samples. Unknown formats return
// the rate with no values.
Samples readSamples(GstPad* pad, GstBuffer* buffer)
{
    Samples samples;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        return samples;
    const GstStructure* structure = gst_caps_get_structure(caps, 0);
    const QString format = QString::fromUtf8(gst_structure_get_string(structure, "format"));
    int channels = 1;
    gst_structure_get_int(structure, "rate", &samples.rate);
    gst_structure_get_int(structure, "channels", &channels);
    gst_caps_unref(caps);
    GstMapInfo map;
    // A channel count below 1 returns before the buffer is mapped.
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
    if (!GST_BUFFER_PTS_IS_VALID(buffer) || rate <= 0)
        return -1;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event)
        return -1;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const GstClockTime pts
        = GST_BUFFER_PTS(buffer) + gst_util_uint64_scale(guint64(index), GST_SECOND, guint64(rate));
    const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
    gst_event_unref(event);
    // A PTS outside the segment has no running time. It gives -1, which callers drop with their
    // when > 0 test.
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return -1;
    return double(base + running + latency) / 1e6;
}

GstClockTime sinkLatency(GstElement* element, bool atSink)
{
    // An element that is not a base sink adds no latency even when asked.
    return atSink && GST_IS_BASE_SINK(element) ? gst_base_sink_get_latency(GST_BASE_SINK(element)) : 0;
}

// The probe owns a heap shared_ptr copy deleted by GStreamer's destroy notify, keeping the State
// alive for any callback still in progress.
template <typename State>
gulong addProbe(GstPad* pad, GstPadProbeCallback callback, const std::shared_ptr<State>& state)
{
    return gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, callback, new std::shared_ptr<State>(state),
        [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
}

// Valid only for user data created by addProbe with the same State type.
template <typename State> State& stateOf(gpointer data)
{
    return **static_cast<std::shared_ptr<State>*>(data);
}

// What every observer keeps: the pad it watches and the pipeline whose clock it reads.
struct Watched {
    GstElement* pipeline = nullptr;
    GstPad* pad = nullptr;
    // 0 until addProbe returns, and 0 again after stop().
    gulong probe = 0;
    mutable std::mutex mutex;

    Watched(GstElement* watchedPipeline, GstElement* element, const char* padName)
        : pipeline(GST_ELEMENT(gst_object_ref(watchedPipeline)))
        , pad(gst_element_get_static_pad(element, padName))
    {
    }
    ~Watched()
    {
        if (pad)
            gst_object_unref(pad);
        gst_object_unref(pipeline);
    }
    // Zeroing probe makes a second call do nothing.
    void stop()
    {
        if (pad && probe)
            gst_pad_remove_probe(pad, probe);
        probe = 0;
    }
};

} // namespace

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
    // The first audiotestsrc whose wave property is not 4, for the reason given inline.
    return findElement(pipeline, [](GstElement* element) {
        if (factoryName(element) != QLatin1String("audiotestsrc"))
            return false;
        int wave = 0;
        g_object_get(element, "wave", &wave, nullptr);
        return wave != 4; // not the silence under received streams
    });
}

GstElement* playbackSink(GstElement* pipeline)
{
    // The first fakesink with sync on, that is, one that renders against the pipeline clock.
    return findElement(pipeline, [](GstElement* element) {
        if (factoryName(element) != QLatin1String("fakesink"))
            return false;
        gboolean sync = FALSE;
        g_object_get(element, "sync", &sync, nullptr);
        return bool(sync);
    });
}

GstElement* payloader(GstElement* pipeline)
{
    return findElement(pipeline, [](GstElement* element) {
        const QString name = factoryName(element);
        return name.startsWith(QLatin1String("rtp")) && name.endsWith(QLatin1String("pay"))
            && !name.endsWith(QLatin1String("depay"));
    });
}

// The fields are set by the constructor before the probe is added, so the first callback already
// sees them.
struct BurstClock::State : Watched {
    using Watched::Watched;
    bool atSink = false;
    GstElement* element = nullptr;
    QList<double> onsets;
    // Persists across buffers, so quiet at the end of one buffer counts toward the next buffer's
    // onset.
    int quietSamples = 0;
};

BurstClock::BurstClock(GstElement* pipeline, GstElement* element, bool atSink)
    : m_state(std::make_shared<State>(pipeline, element, atSink ? "sink" : "src"))
{
    m_state->atSink = atSink;
    m_state->element = element;
    m_state->probe = addProbe<State>(
        m_state->pad,
        [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
            State& state = stateOf<State>(data);
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            const Samples samples = readSamples(pad, buffer);
            // A burst starts where a loud sample follows at least 50 ms of quiet.
            const int quietNeeded = samples.rate / 20;
            for (qsizetype i = 0; i < samples.values.size(); ++i) {
                const float level = std::fabs(samples.values.at(i));
                // Below 0.02 counts as quiet. Levels between 0.02 and 0.1 neither extend the quiet
                // run nor reset it.
                if (level < 0.02f) {
                    ++state.quietSamples;
                    continue;
                }
                // A loud sample after enough quiet is an onset, timed when it is captured or, at a
                // sink, when it is due with latency.
                if (level > 0.1f && state.quietSamples >= quietNeeded) {
                    const double when = clockTimeMs(pad, buffer, i, samples.rate,
                        gst_element_get_base_time(state.pipeline), sinkLatency(state.element, state.atSink));
                    const std::lock_guard lock(state.mutex);
                    if (when > 0)
                        state.onsets.append(when);
                }
                // Any loud sample ends the quiet run, so later samples of the same burst are not
                // onsets.
                if (level > 0.1f)
                    state.quietSamples = 0;
            }
            return GST_PAD_PROBE_OK;
        },
        m_state);
}

// Removing the probe stops new callbacks. The State is freed once both the observer's and the
// probe's copies are gone.
BurstClock::~BurstClock()
{
    m_state->stop();
}

QList<double> BurstClock::onsets() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->onsets;
}

struct SilenceMeter::State : Watched {
    using Watched::Watched;
    GstElement* sink = nullptr;
    QList<double> silent;
};

SilenceMeter::SilenceMeter(GstElement* pipeline, GstElement* sink)
    : m_state(std::make_shared<State>(pipeline, sink, "sink"))
{
    m_state->sink = sink;
    m_state->probe = addProbe<State>(
        m_state->pad,
        [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
            State& state = stateOf<State>(data);
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            const Samples samples = readSamples(pad, buffer);
            // rate × kWindowMs / 1000 samples per window. A trailing part shorter than a window is
            // skipped, and a rate of 0 gives no windows.
            const qsizetype window = qsizetype(samples.rate * kWindowMs / 1000.0);
            for (qsizetype start = 0; window > 0 && start + window <= samples.values.size();
                 start += window) {
                float peak = 0;
                for (qsizetype i = start; i < start + window; ++i)
                    peak = std::max(peak, std::fabs(samples.values.at(i)));
                // Only windows whose peak stays under 0.02 are kept, timed at when the sink is due
                // to play their first sample.
                if (peak >= 0.02f)
                    continue;
                const double when = clockTimeMs(pad, buffer, start, samples.rate,
                    gst_element_get_base_time(state.pipeline), sinkLatency(state.sink, true));
                const std::lock_guard lock(state.mutex);
                if (when > 0)
                    state.silent.append(when);
            }
            return GST_PAD_PROBE_OK;
        },
        m_state);
}

SilenceMeter::~SilenceMeter()
{
    m_state->stop();
}

QList<double> SilenceMeter::silentWindows() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->silent;
}

struct SenderStall::State : Watched {
    using Watched::Watched;
    int stallMs = 0;
    // Clock ns of the next due stall, NONE until the first buffer arrives with a clock available.
    GstClockTime next = GST_CLOCK_TIME_NONE;
    QList<double> stalls;
};

SenderStall::SenderStall(GstElement* pipeline, GstElement* element, int stallMs)
    : m_state(std::make_shared<State>(pipeline, element, "src"))
{
    m_state->stallMs = stallMs;
    m_state->probe = addProbe<State>(
        m_state->pad,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            State& state = stateOf<State>(data);
            GstClock* clock = gst_element_get_clock(state.pipeline);
            if (!clock)
                return GST_PAD_PROBE_OK;
            const GstClockTime now = gst_clock_get_time(clock);
            gst_object_unref(clock);
            // The first buffer schedules the first stall one second later.
            if (!GST_CLOCK_TIME_IS_VALID(state.next))
                state.next = now + GST_SECOND;
            if (now < state.next)
                return GST_PAD_PROBE_OK;
            // Steps along a one-second grid from the first schedule, not from now.
            state.next += GST_SECOND;
            {
                const std::lock_guard lock(state.mutex);
                // Records the start in ms before sleeping, so only the start of the stall is kept,
                // not how long the thread was held.
                state.stalls.append(double(now) / 1e6);
            }
            // The sleep holds the src pad's streaming thread for stallMs, so nothing passes the
            // pad meanwhile.
            g_usleep(gulong(state.stallMs) * 1000);
            return GST_PAD_PROBE_OK;
        },
        m_state);
}

SenderStall::~SenderStall()
{
    m_state->stop();
}

QList<double> SenderStall::stalls() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->stalls;
}
