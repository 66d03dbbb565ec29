// Fifty calls in a row against the simulator: each reaches ACTIVE and DONE, and the process's threads,
// file descriptors and memory do not grow with the calls.
#include "ProcessUsage.h"
#include "SimulatorCallFixture.h"

namespace halyard::test {
namespace {

using CallSeriesOnSimulator = SimulatorCallFixture;

TEST_F(CallSeriesOnSimulator, FiftyCallsInARowEachEndAndLeaveNothingBehind)
{
    gateway.farEnd().ringMs = 0;
    registerClient();
    const auto oneCall = [this](int index) {
        SCOPED_TRACE(testing::Message() << "call " << index);
        const std::shared_ptr<Call> call = dial(QString::number(200 + index));
        client->enableAudioSession();
        ASSERT_TRUE(waitForState(call, CallState::ACTIVE()));
        call->hangup();
        ASSERT_TRUE(waitForState(call, CallState::DONE()));
        ASSERT_TRUE(client->calls().isEmpty());
    };
    for (int i = 0; i < 10; ++i) {
        oneCall(i);
        if (HasFatalFailure())
            return;
    }
    const ProcessUsage before = ProcessUsage::now();
    for (int i = 10; i < 50; ++i) {
        oneCall(i);
        if (HasFatalFailure())
            return;
    }
    EXPECT_TRUE(QTest::qWaitFor([this] { return gateway.callIds().isEmpty(); }, 2000));
    const ProcessUsage after = ProcessUsage::now();
    EXPECT_EQ(gateway.requestsFromClients("zuzida_rtc.bye").size(), 50);
    // A leak grows with the calls: forty of them would add one thread, descriptor or megabyte each.
    expectNoGrowth(before, after, 12.0);
}

} // namespace
} // namespace halyard::test
