// The voice client's audio: calls silent until it enables audio, the loudspeaker and the route's
// changes, and the speaker put back after a call's audio-device reset.
#include "TxClientFixture.h"

#include <Halyard/rtc/RTCAudioSession.h>

#include <QSignalSpy>

using halyard::AudioSessionCategory;
using halyard::AudioSessionRouteChangeReason;
using halyard::NotificationCenter;

namespace {

// Each test starts with a built-in speaker and a USB headset, the headset as default, and with no
// notifications recorded, so the route changes a test reads are only those it caused.
struct TxClientAudioFixture : TxClientFixture {
    void SetUp() override
    {
        TxClientFixture::SetUp();
        engine->devices->add(halyard::test::builtInSpeaker(false));
        engine->devices->add(halyard::test::usbHeadset());
        engine->devices->makeDefault(halyard::test::usbHeadset().uid);
        // Drops the notifications posted while the client and devices were being set up.
        notifications.clear();
    }
    std::shared_ptr<halyard::RTCAudioSession> session() const { return engine->audioSession(); }
    // "AudioRouteChanged" as "<isSpeakerEnabled> <outputPortType>".
    QStringList routeChanges() const
    {
        QStringList changes;
        // Each spy entry is one notified signal: argument 0 is the name, argument 1 the user info
        // map; only route changes are kept.
        for (const QList<QVariant>& posted : notifications) {
            if (posted.at(0) != QLatin1String("AudioRouteChanged"))
                continue;
            const QVariantMap info = posted.at(1).toMap();
            // The flag prints through arg() as 1 or 0, so an enabled speaker reads as "1 Speaker".
            changes.append(QStringLiteral("%1 %2")
                               .arg(info.value("isSpeakerEnabled").toBool())
                               .arg(info.value("outputPortType").toString()));
        }
        return changes;
    }
    QSignalSpy notifications {&NotificationCenter::defaultCenter(), &NotificationCenter::notified};
};

TEST_F(TxClientAudioFixture, ACallStaysSilentUntilAudioIsEnabledAndDisablingTakesItAway)
{
    connectAndRegister();
    const QUuid callId = QUuid::createUuid();
    push(invite(callId));
    ASSERT_EQ(delegate->offered.size(), 1);
    // Answering alone must not turn the audio on: manual audio is set, and the device stays
    // disabled until enableAudioSession.
    delegate->offered.first()->answer({}, false);
    EXPECT_TRUE(session()->useManualAudio());
    EXPECT_FALSE(client->isAudioDeviceEnabled()) << "the answered call's audio is off";

    client->enableAudioSession();
    EXPECT_TRUE(client->isAudioDeviceEnabled());
    EXPECT_TRUE(session()->isActive());
    EXPECT_EQ(session()->category(), AudioSessionCategory::playAndRecord);
    EXPECT_EQ(session()->categoryOptions(), 6u);
    // The repeated enable is checked through its log line, which reports the session as already
    // enabled.
    client->enableAudioSession();
    EXPECT_TRUE(loggedMessages(*capture.sink)
                    .contains("TxClient:: enabling CallKit audio session; currentlyEnabled=true"));

    // The second disable must leave the same state as the first: inactive, disabled, and the
    // category back to playback.
    for (int twice = 0; twice < 2; ++twice) {
        client->disableAudioSession();
        EXPECT_FALSE(client->isAudioDeviceEnabled());
        EXPECT_FALSE(session()->isActive());
        EXPECT_EQ(session()->category(), AudioSessionCategory::playback);
    }
    client->setIsAudioDeviceEnabled(true);
    EXPECT_TRUE(client->isAudioDeviceEnabled());
}

TEST_F(TxClientAudioFixture, TheSpeakerFollowsItsSwitchAndTheRouteChangesThatCount)
{
    client->setSpeaker();
    EXPECT_TRUE(client->isSpeakerEnabled());
    client->setEarpiece();
    EXPECT_FALSE(client->isSpeakerEnabled());
    // Speaker then earpiece posts two route changes, and with the earpiece the output reported is
    // the default headset.
    EXPECT_EQ(routeChanges(), (QStringList {"1 Speaker", "0 USBAudio"})) << "an override is a route change";

    // A device coming does not move the speaker flag; the desktop choosing it does.
    engine->devices->add(halyard::test::builtInMicrophone());
    // The desktop making the speaker its default is the third route change and turns the speaker
    // flag on.
    engine->devices->makeDefault(halyard::test::builtInSpeaker().uid);
    EXPECT_TRUE(client->isSpeakerEnabled());
    EXPECT_EQ(routeChanges().size(), 3);

    // While a call's audio device is reset, route changes are logged and otherwise ignored.
    NotificationCenter::defaultCenter().post("ACMResetStarted");
    engine->devices->makeDefault(halyard::test::usbHeadset().uid);
    EXPECT_TRUE(client->isSpeakerEnabled());
    EXPECT_TRUE(loggedMessages(*capture.sink)
                    .contains("[ACM_RESET] TxClient:: Ignoring audio route change during ACM reset"));
    // This completion carries no user info, so the speaker is left as it was and only a warning is
    // logged.
    NotificationCenter::defaultCenter().post("ACMResetCompleted");
    EXPECT_TRUE(
        loggedMessages(*capture.sink, halyard::LogLevel::warning)
            .contains("[ACM_RESET] TxClient:: Notification missing userInfo or restoreSpeakerphone flag"));
    EXPECT_TRUE(client->isSpeakerEnabled()) << "a completion without its flag leaves the speaker";
    // After the completion, the headset becoming the default is a counted route change again and
    // turns the flag off.
    engine->devices->makeDefault(halyard::test::usbHeadset().uid);
    EXPECT_FALSE(client->isSpeakerEnabled()) << "route changes count again";
}

TEST_F(TxClientAudioFixture, TheSpeakerIsRestoredWithVerificationFiveTimesAtMost)
{
    // A completion with the restore flag schedules the restore on a timer; 0.1 s of manual time
    // fires it, and the first attempt succeeds and is verified.
    NotificationCenter::defaultCenter().post("ACMResetStarted");
    NotificationCenter::defaultCenter().post("ACMResetCompleted", {{"restoreSpeakerphone", true}});
    timers->advance(0.1);
    EXPECT_TRUE(client->isSpeakerEnabled());
    EXPECT_TRUE(
        loggedMessages(*capture.sink)
            .contains("[ACM_RESET] TxClient:: Speaker successfully restored and verified on attempt 1"));

    // With the speaker device gone, every attempt fails; the count of six attempt lines covers
    // both restorations, and after the fifth failure the error is logged and no timer is left
    // pending, so the retries stop there.
    engine->devices->remove(halyard::test::builtInSpeaker().uid);
    client->restoreSpeakerAfterReconnect();
    for (int attempt = 0; attempt < 5; ++attempt)
        timers->advance(0.1);
    EXPECT_EQ(
        loggedMessagesContaining(*capture.sink, "[ACM_RESET] TxClient:: Speaker restoration attempt ").size(),
        6);
    EXPECT_TRUE(loggedMessages(*capture.sink, halyard::LogLevel::error)
                    .contains("[ACM_RESET] TxClient:: Failed to restore speaker after 5 attempts"));
    EXPECT_EQ(timers->pendingCount(), 0);
}

} // namespace
