// A call in the window through a network outage: corvane-sim's far end stops its media both ways for
// 6 s, as a broken path would, and goes on. The phone is on the real WebRTC engine in real time, so the
// call's own supervision runs as in the app: the path reads disconnected, the audio is reset, and the
// path comes back.
#include "AudioProbes.h"
#include "EngineTestPeer.h"
#include "WindowFixture.h"

#include "Corvane/ui/CallKey.h"

#include <Halyard/call/Call.h>
#include <Halyard/call/Peer.h>
#include <Halyard/gst/GstPipelineAccess.h>

#include <QLabel>
#include <QTest>

namespace {

using WindowOutage = WindowWithTheFarEnd;

// The window keeps showing the call and its controls, the call never goes to reconnecting, and the far
// end is heard again soon after its media is back.
TEST_F(WindowOutage, TheCallStaysOnScreenAndItsSoundComesBackAfterSixSecondsWithoutMedia)
{
    openLinked();
    type(numberField(), QStringLiteral("5551234"));
    press(numberField(), Qt::Key_Return);
    ASSERT_TRUE(waitForControl()) << "the call never became the user's own";
    bool reconnected = false;
    QObject::connect(&model->phone(), &Phone::callChanged, &window(), [this, &reconnected]() {
        const std::optional<CallInfo> call = model->phone().call();
        reconnected = reconnected || (call && call->state == CallInfo::State::reconnecting);
    });

    const std::shared_ptr<halyard::Call> current = model->phone().current();
    ASSERT_TRUE(current && current->peer() && current->peer()->connection());
    GstElement* pipeline = halyard::pipelineOf(*current->peer()->connection());
    ASSERT_TRUE(pipeline && playbackSink(pipeline));
    // Sound coming back to the app's speaker after a break of a second, the first sound included.
    FlowReturns sound(pipeline, playbackSink(pipeline), "sink", 1000, halyard::test::kMinus30Dbfs);
    ASSERT_TRUE(QTest::qWaitFor([&sound]() { return !sound.returns().isEmpty(); }, 5000))
        << "the far end is heard";

    const qsizetype heardBefore = sound.returns().size();
    const double pausedAt = clockNowMs(pipeline);
    ASSERT_EQ(gateway.pauseFarEnds(6000), 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&sound, heardBefore]() { return sound.returns().size() > heardBefore; }, 6000 + 10000))
        << "the far end is never heard again";
    // Heard again within a second of the media's return (which a busy machine may delay a little).
    EXPECT_LT(sound.returns().at(heardBefore) - pausedAt, 6000 + 1500);

    // Whatever the reset after the path's return does, the far end stays heard and the screen stays.
    QTest::qWait(3000);
    EXPECT_GT(sound.lastArrival().value_or(0), clockNowMs(pipeline) - 500) << "the far end fell silent again";
    EXPECT_FALSE(reconnected);
    ASSERT_TRUE(model->phone().call());
    EXPECT_EQ(model->phone().call()->state, CallInfo::State::active);
    EXPECT_NE(callScreen().findChild<QLabel*>(QStringLiteral("callStatus"))->text(),
        QStringLiteral("Reconnecting…"));
    auto& hold = *callScreen().findChild<corvane::ui::CallKey*>(QStringLiteral("hold"));
    EXPECT_TRUE(hold.isVisible() && hold.isEnabled());

    click(button(callScreen(), QStringLiteral("Hang up")));
    EXPECT_TRUE(waitForDialScreen());
}

} // namespace
