#include "EngineTestPeer.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace halyard::test {
namespace {

qsizetype entriesOf(const char* path)
{
    return QDir(QString::fromLatin1(path))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
        .size();
}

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
    QTest::qWait(300);
    const qsizetype threadsBefore = entriesOf("/proc/self/task");
    const qsizetype descriptorsBefore = entriesOf("/proc/self/fd");

    for (int i = 0; i < 100; ++i) {
        if (i % 2 == 0)
            connectedCycle();
        else
            abandonedCycle();
        if (HasFatalFailure())
            return;
    }
    QTest::qWait(300);
    const qsizetype threadsAfter = entriesOf("/proc/self/task");
    const qsizetype descriptorsAfter = entriesOf("/proc/self/fd");
    // GLib's thread pool may keep a few idle workers; a leak grows with the number of cycles.
    EXPECT_LE(threadsAfter, threadsBefore + 4) << threadsBefore << " -> " << threadsAfter;
    EXPECT_LE(descriptorsAfter, descriptorsBefore + 2) << descriptorsBefore << " -> " << descriptorsAfter;
}

} // namespace
} // namespace halyard::test
