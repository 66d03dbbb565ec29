/*
 * Registers two GStreamer element types at run time, derived from fakesink and audiotestsrc, whose
 * PAUSED-to-READY transition waits on one process-wide gate for up to five seconds or until
 * release(). changeState counts starts and stops in progress under the gate's mutex, and started()
 * and waiting() read those counts. install() closes the gate again, so it must run before the
 * elements stop. Any stop after release() goes on at once.
 */
#include "StuckElements.h"

#include <gst/base/gstbasesink.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace halyard::test::stuck {
namespace {

// The gate every stuck element of the process stops through.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int started = 0;
    int waiting = 0;
};

Gate& gate()
{
    // An element still stopping may reach it while the process ends.
    static auto* const shared = new Gate;
    return *shared;
}

// wait_for with the predicate returns as soon as released is true, at once if it already is, or
// after 5 s. The transition then continues in the parent class either way.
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
    // The parent class is looked up from the element's own class, because this one function serves
    // both kinds, which have different parents.
    auto* parent = static_cast<GstElementClass*>(g_type_class_peek_parent(G_OBJECT_GET_CLASS(element)));
    return parent->change_state(element, transition);
}

struct Kind {
    const char* name;
    const char* parentFactory;
    const char* klass;
    guint rank;
};

void classInit(gpointer klass, gpointer data)
{
    const auto* kind = static_cast<const Kind*>(data);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(
        element, kind->name, kind->klass, "Its stop blocks, as a stuck sound server's does", "Corvane tests");
    element->change_state = changeState;
}

void instanceInit(GTypeInstance* instance, gpointer)
{
    // As the silent sink the engine's tests play into: in real time, never waiting for a first buffer.
    if (GST_IS_BASE_SINK(instance))
        g_object_set(instance, "sync", TRUE, "async", FALSE, nullptr);
}

// The GType is registered only the first time; later calls find it by name and only register the
// element again. The parent type comes from loading its factory, and false is returned if that
// plugin is missing. Class and instance sizes are copied from the parent, since no fields are
// added. &kind becomes class data, which is why the Kinds in install() are static.
bool registerKind(const Kind& kind)
{
    GType type = g_type_from_name(kind.name);
    if (type == G_TYPE_INVALID) {
        GstElementFactory* factory = gst_element_factory_find(kind.parentFactory);
        GstPluginFeature* loaded = factory ? gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)) : nullptr;
        const GType parent
            = loaded ? gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded)) : G_TYPE_INVALID;
        if (loaded)
            gst_object_unref(loaded);
        if (factory)
            gst_object_unref(factory);
        if (parent == G_TYPE_INVALID)
            return false;
        GTypeQuery query;
        g_type_query(parent, &query);
        const GTypeInfo info {guint16(query.class_size), nullptr, nullptr, classInit, nullptr, &kind,
            guint16(query.instance_size), 0, instanceInit, nullptr};
        type = g_type_register_static(parent, kind.name, &info, GTypeFlags(0));
    }
    return gst_element_register(nullptr, kind.name, kind.rank, type);
}

} // namespace

bool install()
{
    gst_init(nullptr, nullptr);
    {
        const std::lock_guard lock(gate().mutex);
        gate().released = false;
    }
    // Ranked above primary, so the automatic audio sink chooses it; the source has rank none and
    // is used only by name.
    static const Kind sink {kSink, "fakesink", "Sink/Audio", GST_RANK_PRIMARY + 100};
    static const Kind source {kSource, "audiotestsrc", "Source/Audio", GST_RANK_NONE};
    return registerKind(sink) && registerKind(source);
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

} // namespace halyard::test::stuck
