/*
 * Defines a GstBaseSink subclass with an always-present audio/x-raw sink pad. Its PAUSED-to-READY
 * transition waits on a process-wide gate for up to five seconds or until release(). changeState
 * counts starts and stops in progress under the gate's mutex, and started() and waiting() read
 * those counts. install() closes the gate again and registers the element.
 */
#include "StuckSink.h"

#include <gst/base/gstbasesink.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace halyard::test::stuckSink {
namespace {

// The gate every stuck sink of the process stops through.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int started = 0;
    int waiting = 0;
};

Gate& gate()
{
    // A sink still stopping may reach it while the process ends.
    static auto* const shared = new Gate;
    return *shared;
}

struct StuckSink {
    GstBaseSink parent;
};
struct StuckSinkClass {
    GstBaseSinkClass parent_class;
};

// Generates stuck_sink_get_type and stuck_sink_parent_class, which install() and changeState use.
G_DEFINE_TYPE(StuckSink, stuck_sink, GST_TYPE_BASE_SINK)

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition)
{
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        const std::lock_guard lock(gate().mutex);
        ++gate().started;
    } else if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        Gate& stops = gate();
        std::unique_lock lock(stops.mutex);
        ++stops.waiting;
        stops.changed.wait_for(lock, std::chrono::seconds(5), [&stops] { return stops.released; });
        --stops.waiting;
    }
    // Once the wait ends, released or timed out, the base sink performs the real transition.
    return GST_ELEMENT_CLASS(stuck_sink_parent_class)->change_state(element, transition);
}

void stuck_sink_class_init(StuckSinkClass* klass)
{
    static GstStaticPadTemplate sink
        = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw"));
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sink);
    gst_element_class_set_static_metadata(
        element, "Stuck sink", "Sink/Audio", "Plays into nothing; its stop blocks", "Corvane tests");
    element->change_state = changeState;
}

void stuck_sink_init(StuckSink* sink)
{
    // As the silent sink the engine's tests play into: in real time, never waiting for a first buffer.
    gst_base_sink_set_sync(GST_BASE_SINK(sink), TRUE);
    gst_base_sink_set_async_enabled(GST_BASE_SINK(sink), FALSE);
}

} // namespace

bool install()
{
    gst_init(nullptr, nullptr);
    {
        const std::lock_guard lock(gate().mutex);
        gate().released = false;
    }
    // Ranked above primary so the automatic audio sink picks this sink; the type is created on the
    // first get_type call.
    return gst_element_register(nullptr, kName, GST_RANK_PRIMARY + 100, stuck_sink_get_type());
}

int started()
{
    const std::lock_guard lock(gate().mutex);
    return gate().started;
}

int waiting()
{
    const std::lock_guard lock(gate().mutex);
    return gate().waiting;
}

void release()
{
    const std::lock_guard lock(gate().mutex);
    gate().released = true;
    gate().changed.notify_all();
}

} // namespace halyard::test::stuckSink
