#include "EngineTestPeer.h"
#include "ProcessUsage.h"

#include <QDir>
#include <QTest>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <mutex>

namespace halyard::test {
namespace {

// One call's worth of engine work: two peers negotiate, connect, exchange audio and close.
void connectedCycle()
{
    EngineTestPeer caller = EngineTestPeer::make();
    EngineTestPeer callee = EngineTestPeer::make();
    ASSERT_TRUE(connectPeers(caller, callee));
    caller.connection->close();
    callee.connection->close();
}

// A peer that gathers and is dropped without close(): the destructor tears it down.
void abandonedCycle()
{
    EngineTestPeer caller = EngineTestPeer::make();
    const std::optional<RTCSessionDescription> offer = caller.offer();
    ASSERT_TRUE(offer);
    ASSERT_FALSE(caller.setLocal(*offer));
    ASSERT_TRUE(caller.waitForGatheringComplete());
}

TEST(GstEngineLifecycle, CreateAndCloseCyclesLeaveThreadsAndFileDescriptorsFlat)
{
    for (int i = 0; i < 3; ++i)
        connectedCycle();
    const ProcessUsage before = ProcessUsage::now();

    for (int i = 0; i < 100; ++i) {
        if (i % 2 == 0)
            connectedCycle();
        else
            abandonedCycle();
        if (HasFatalFailure())
            return;
    }
    const ProcessUsage after = ProcessUsage::now();
    // A leak grows with the number of cycles.
    EXPECT_LE(after.threads, before.threads + 4) << before.threads << " -> " << after.threads;
    EXPECT_LE(after.descriptors, before.descriptors + 2) << before.descriptors << " -> " << after.descriptors;
}

// What every ICE agent that ended a gathering said of UPnP, agent by agent.
struct UpnpSeen {
    std::mutex mutex;
    QHash<quintptr, bool> upnpByAgent;
};

// Each connection's ICE agent leaves UPnP off: it would search the whole local network for gateways.
TEST(GstEngineLifecycle, EveryConnectionsIceAgentHasUpnpOff)
{
    EngineTestPeer first = EngineTestPeer::make(); // brings libnice's agent type in
    const GType agentType = g_type_from_name("NiceAgent");
    ASSERT_NE(agentType, G_TYPE_INVALID);
    gpointer agentClass = g_type_class_ref(agentType);
    const guint gatheringDone = g_signal_lookup("candidate-gathering-done", agentType);
    ASSERT_NE(gatheringDone, 0u);
    auto* seen = new UpnpSeen;
    const gulong hook = g_signal_add_emission_hook(
        gatheringDone, 0,
        [](GSignalInvocationHint*, guint, const GValue* parameters, gpointer data) -> gboolean {
            GObject* agent = G_OBJECT(g_value_get_object(&parameters[0]));
            gboolean upnp = TRUE;
            g_object_get(agent, "upnp", &upnp, nullptr);
            auto* seen = static_cast<UpnpSeen*>(data);
            const std::lock_guard lock(seen->mutex);
            seen->upnpByAgent.insert(quintptr(agent), upnp);
            return TRUE;
        },
        seen, [](gpointer data) { delete static_cast<UpnpSeen*>(data); });

    std::vector<EngineTestPeer> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(EngineTestPeer::make());
        const std::optional<RTCSessionDescription> offer = peers.back().offer();
        ASSERT_TRUE(offer);
        ASSERT_FALSE(peers.back().setLocal(*offer));
        ASSERT_TRUE(peers.back().waitForGatheringComplete());
    }
    QHash<quintptr, bool> upnpByAgent;
    {
        const std::lock_guard lock(seen->mutex);
        upnpByAgent = seen->upnpByAgent;
    }
    g_signal_remove_emission_hook(gatheringDone, hook);
    g_type_class_unref(agentClass);

    EXPECT_GE(upnpByAgent.size(), 3);
    for (const bool upnp : std::as_const(upnpByAgent))
        EXPECT_FALSE(upnp);
}

} // namespace
} // namespace halyard::test
