// A call's media that blocks as it stops, the way a sound server's sink or source blocks that waits on
// the server's lock: hanging up, and reopening the microphone, go on regardless on the window's thread.
#include "EngineTestPeer.h"
#include "SimulatorCallFixture.h"
#include "StallMeter.h"
#include "StuckElements.h"

#include <Halyard/gst/PipelineWorker.h>

#include <QElapsedTimer>

#include <iostream>

namespace halyard::test {
namespace {

// The window's thread is held a few ms here; the margin is a busy machine's. A stop on that thread
// holds it for as long as the element is stuck: 5 s.
constexpr int kHeldAtMostMs = 250;

struct StuckTeardownOnSimulator : SimulatorCallFixture {
    void SetUp() override
    {
        ASSERT_TRUE(stuck::install());
        engineOptions.playbackSink = QString::fromLatin1(stuck::kSink);
        SimulatorCallFixture::SetUp();
    }
    void TearDown() override
    {
        stuck::release();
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
    EXPECT_LT(hangupMs, kHeldAtMostMs) << "hang-up returns at once";
    EXPECT_EQ(first->callState().kind(), CallState::Case::DONE);
    const QList<QJsonObject> byes = requests("zuzida_rtc.bye", 1);
    ASSERT_EQ(byes.size(), 1) << "the gateway has the BYE";
    EXPECT_EQ(byes.first().value("params").toObject().value("dialogParams").toObject().value("callID"),
        idOf(first));
    ASSERT_TRUE(QTest::qWaitFor([] { return stuck::waiting() == 1; }, 5000))
        << "the call's sink is stuck in its stop";
    const double heldMs = window.longestGapMs();
    EXPECT_LT(heldMs, kHeldAtMostMs) << "the window's thread was held while the call's media stopped";

    const std::shared_ptr<Call> second = dial();
    ASSERT_TRUE(waitForState(second, CallState::ACTIVE()));
    EXPECT_EQ(stuck::waiting(), 1) << "the next call connected while the first one's sink was still stuck";
    second->hangup();
    EXPECT_EQ(requests("zuzida_rtc.bye", 2).size(), 2);
    RecordProperty("hangupMs", int(hangupMs));
    RecordProperty("windowHeldMs", int(heldMs));
    std::cout << "hang-up took " << hangupMs << " ms; the window's thread was held at most " << heldMs
              << " ms\n";
}

// A reset reopens the microphone (stops it, then starts it again), and a close stops the call's media
// after it: both wait on the connection's worker while the microphone is stuck in its stop, not here.
TEST(StuckTeardown, AResetAndACloseWhileTheMicrophoneIsStuckHoldNothingHere)
{
    ASSERT_TRUE(stuck::install());
    GstEngineOptions options = EngineTestPeer::loopbackOptions(GstEngineOptions::AudioInput::Microphone);
    options.microphone = QString::fromLatin1(stuck::kSource) + QStringLiteral(" is-live=true wave=silence");
    const int startedBefore = stuck::started();
    EngineTestPeer peer = EngineTestPeer::make(options);
    ASSERT_TRUE(QTest::qWaitFor([startedBefore] { return stuck::started() > startedBefore; }, 5000))
        << "the microphone runs";

    StallMeter window(5);
    peer.connection->resetAudioDevices();
    ASSERT_TRUE(QTest::qWaitFor([] { return stuck::waiting() == 1; }, 5000))
        << "the microphone is stuck in its stop";
    peer.connection->close();
    peer.connection.reset();
    EXPECT_LT(window.longestGapMs(), kHeldAtMostMs);
    stuck::release();
    EXPECT_TRUE(PipelineWorker::finishAll(std::chrono::seconds(10)));
}

} // namespace
} // namespace halyard::test
