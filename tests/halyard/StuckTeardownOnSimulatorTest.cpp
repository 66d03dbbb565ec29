// Hanging up while the call's sound sink blocks as it stops, the way a sound server's sink does that
// waits on the server's lock: the window's thread, the BYE and the next call go on regardless.
#include "SimulatorCallFixture.h"
#include "StallMeter.h"
#include "StuckSink.h"

#include <Halyard/gst/PipelineWorker.h>

#include <QElapsedTimer>

#include <iostream>

namespace halyard::test {
namespace {

// The stuck sink is installed and made the playback element before the base SetUp, so every call
// here plays into it.
struct StuckTeardownOnSimulator : SimulatorCallFixture {
    void SetUp() override
    {
        ASSERT_TRUE(stuckSink::install());
        playbackElement = QString::fromLatin1(stuckSink::kName);
        SimulatorCallFixture::SetUp();
    }
    void TearDown() override
    {
        // Opening the gate first lets the stuck stops finish within finishAll's 10 s limit, so no
        // stopping pipeline carries over into the next test.
        stuckSink::release();
        EXPECT_TRUE(PipelineWorker::finishAll(std::chrono::seconds(10)));
    }
};

TEST_F(StuckTeardownOnSimulator, HangingUpReturnsAtOnceTheByeGoesOutAndTheNextCallConnects)
{
    registerClient();
    const std::shared_ptr<Call> first = dial();
    ASSERT_TRUE(waitForState(first, CallState::ACTIVE()));

    StallMeter window(5);
    QElapsedTimer hangingUp;
    hangingUp.start();
    first->hangup();
    const qint64 hangupMs = hangingUp.elapsed();
    EXPECT_LT(hangupMs, 100) << "hang-up returns at once";
    EXPECT_EQ(first->callState().kind(), CallState::Case::DONE);
    const QList<QJsonObject> byes = requests("zuzida_rtc.bye", 1);
    ASSERT_EQ(byes.size(), 1) << "the gateway has the BYE";
    EXPECT_EQ(byes.first().value("params").toObject().value("dialogParams").toObject().value("callID"),
        idOf(first));
    // One sink waiting shows that the first call's media is still in its blocking stop while the
    // checks below run.
    ASSERT_TRUE(QTest::qWaitFor([] { return stuckSink::waiting() == 1; }, 5000))
        << "the call's sink is stuck in its stop";
    // The longest gap seen on the window's thread must stay under 200 ms although the stop is
    // blocked.
    const double heldMs = window.longestGapMs();
    EXPECT_LT(heldMs, 200) << "the window's thread was held while the call's media stopped";

    const std::shared_ptr<Call> second = dial();
    ASSERT_TRUE(waitForState(second, CallState::ACTIVE()));
    // Still one waiting, so the second call connected while the first call's sink was stuck.
    EXPECT_EQ(stuckSink::waiting(), 1)
        << "the next call connected while the first one's sink was still stuck";
    second->hangup();
    EXPECT_EQ(requests("zuzida_rtc.bye", 2).size(), 2);
    RecordProperty("hangupMs", int(hangupMs));
    RecordProperty("windowHeldMs", int(heldMs));
    std::cout << "hang-up took " << hangupMs << " ms; the window's thread was held at most " << heldMs
              << " ms\n";
}

} // namespace
} // namespace halyard::test
