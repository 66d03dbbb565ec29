// The engine's audio session over the machine's devices: the route, route changes and their
// reasons, the forced speaker, and when calls may carry sound.
#include "FakeAudioDeviceWatcher.h"

#include <Halyard/gst/GstAudioDeviceWatcher.h>
#include <Halyard/gst/GstAudioSession.h>

#include <gtest/gtest.h>

namespace halyard::test {
namespace {

using Reason = AudioSessionRouteChangeReason;

struct AudioSessionFixture : ::testing::Test {
    AudioSessionFixture()
    {
        auto owned = std::make_unique<FakeAudioDeviceWatcher>();
        devices = owned.get();
        devices->add(builtInSpeaker());
        devices->add(builtInMicrophone());
        session = std::make_unique<GstAudioSession>(std::move(owned));
        session->addRouteChangeObserver([this](Reason reason) { reasons.append(reason); });
        session->addEngineListener([this]() { ++engineChanges; });
    }

    QString output() const
    {
        const AudioSessionRouteDescription route = session->currentRoute();
        return route.outputs.size() == 1 ? route.outputs.first().uid
                                         : QStringLiteral("(%1 outputs)").arg(route.outputs.size());
    }

    FakeAudioDeviceWatcher* devices = nullptr;
    std::unique_ptr<GstAudioSession> session;
    QList<Reason> reasons;
    int engineChanges = 0;
};

TEST_F(AudioSessionFixture, TheRouteFollowsTheDesktopsDefaultDevicesAndAnnouncesEachChange)
{
    const AudioSessionRouteDescription start = session->currentRoute();
    ASSERT_EQ(start.inputs.size(), 1);
    EXPECT_EQ(start.inputs.first().portType, AudioSessionPort::builtInMic);
    ASSERT_EQ(start.outputs.size(), 1);
    EXPECT_EQ(start.outputs.first(),
        (AudioSessionPortDescription {
            AudioSessionPort::builtInSpeaker, builtInSpeaker().name, builtInSpeaker().uid}));

    devices->add(usbHeadset());
    EXPECT_EQ(output(), builtInSpeaker().uid) << "a new device is not the route until the desktop picks it";
    devices->makeDefault(usbHeadset().uid);
    EXPECT_EQ(output(), usbHeadset().uid);
    devices->remove(usbHeadset().uid);
    EXPECT_EQ(output(), builtInSpeaker().uid) << "the remaining device takes over";

    EXPECT_EQ(reasons,
        (QList {Reason::newDeviceAvailable, Reason::routeConfigurationChange, Reason::oldDeviceUnavailable}));
    EXPECT_EQ(engineChanges, 3);
}

TEST_F(AudioSessionFixture, TheForcedSpeakerWinsOverTheDefaultUntilReleasedOrUnplugged)
{
    devices->add(usbHeadset());
    devices->makeDefault(usbHeadset().uid);
    reasons.clear();

    EXPECT_FALSE(session->overrideOutputAudioPort(AudioSessionPortOverride::speaker));
    EXPECT_EQ(output(), builtInSpeaker().uid);
    EXPECT_TRUE(session->isSpeakerForced());
    EXPECT_TRUE(session->routeOutput(nullptr));
    EXPECT_EQ(devices->routedTo, QStringList {builtInSpeaker().uid});

    EXPECT_FALSE(session->overrideOutputAudioPort(AudioSessionPortOverride::none));
    EXPECT_EQ(output(), usbHeadset().uid);
    EXPECT_FALSE(session->routeOutput(nullptr)) << "the default output needs no pointing";
    EXPECT_EQ(reasons, (QList {Reason::override, Reason::override}));

    ASSERT_FALSE(session->overrideOutputAudioPort(AudioSessionPortOverride::speaker));
    devices->remove(builtInSpeaker().uid);
    EXPECT_FALSE(session->isSpeakerForced()) << "an unplugged speaker is forced no more";
    EXPECT_EQ(output(), usbHeadset().uid);
}

TEST_F(AudioSessionFixture, AMachineWithoutABuiltInSpeakerRefusesToForceOne)
{
    devices->add(usbHeadset());
    devices->remove(builtInSpeaker().uid);
    reasons.clear();

    const std::optional<RTCError> error = session->overrideOutputAudioPort(AudioSessionPortOverride::speaker);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, "This computer has no built-in speaker");
    EXPECT_FALSE(session->isSpeakerForced());
    EXPECT_EQ(output(), usbHeadset().uid);
    EXPECT_TRUE(reasons.isEmpty());
}

TEST_F(AudioSessionFixture, ANewCategoryIsARouteChangeAndBadPreferencesChangeNothing)
{
    RTCAudioSessionConfiguration configuration = RTCAudioSessionConfiguration::webRTCConfiguration();
    configuration.categoryOptions = duckOthers | allowBluetooth | defaultToSpeaker;
    configuration.sampleRate = 16000;
    EXPECT_FALSE(session->setConfiguration(configuration));
    EXPECT_FALSE(session->setCategory(AudioSessionCategory::playAndRecord, AudioSessionMode::voiceChat, 6));
    EXPECT_EQ(reasons, QList {Reason::categoryChange}) << "the second set-up keeps the category";
    EXPECT_EQ(session->categoryOptions(), 6u);
    EXPECT_EQ(session->mode(), AudioSessionMode::voiceChat);
    EXPECT_EQ(session->preferredSampleRate(), 16000);

    struct Case {
        const char* name;
        std::optional<RTCError> (GstAudioSession::*set)(double);
        double value;
    };
    for (const Case& bad : {Case {"buffer 0 s", &GstAudioSession::setPreferredIOBufferDuration, 0.0},
             Case {"buffer 2 s", &GstAudioSession::setPreferredIOBufferDuration, 2.0},
             Case {"rate 100 Hz", &GstAudioSession::setPreferredSampleRate, 100.0}}) {
        SCOPED_TRACE(bad.name);
        EXPECT_TRUE((session.get()->*bad.set)(bad.value));
    }
    EXPECT_TRUE(session->setPreferredInputNumberOfChannels(0));
    configuration.outputNumberOfChannels = 3;
    configuration.category = AudioSessionCategory::playback;
    EXPECT_TRUE(session->setConfiguration(configuration));
    EXPECT_EQ(session->category(), AudioSessionCategory::playAndRecord)
        << "a refused set-up leaves all as it was";
    EXPECT_EQ(session->preferredIOBufferDuration(), 0.02);
    EXPECT_EQ(session->preferredInputNumberOfChannels(), 1);
}

TEST_F(AudioSessionFixture, SoundFlowsWhenActiveAndWithManualAudioOnlyWhileEnabled)
{
    struct Case {
        bool manual;
        bool enabled;
        bool active;
        bool flows;
    };
    for (const Case& c :
        {Case {false, false, true, true}, Case {true, false, true, false}, Case {true, true, true, true},
            Case {true, true, false, false}, Case {false, false, false, false}}) {
        SCOPED_TRACE(testing::Message()
            << "manual " << c.manual << ", enabled " << c.enabled << ", active " << c.active);
        session->setUseManualAudio(c.manual);
        session->setIsAudioEnabled(c.enabled);
        EXPECT_FALSE(session->setActive(c.active));
        EXPECT_EQ(session->audioFlows(), c.flows);
    }

    // Activating again counts: the calls reopen their devices. Repeating a setting tells nobody.
    EXPECT_FALSE(session->setActive(true));
    const quint64 activation = session->activation();
    const int changes = engineChanges;
    session->setIsAudioEnabled(session->isAudioEnabled());
    EXPECT_FALSE(session->setActive(true));
    EXPECT_EQ(engineChanges, changes);
    EXPECT_FALSE(session->setActive(false));
    EXPECT_FALSE(session->setActive(true));
    EXPECT_EQ(session->activation(), activation + 1);

    session->setUseManualAudio(true);
    session->audioSessionDidDeactivate();
    EXPECT_FALSE(session->isAudioEnabled());
    session->audioSessionDidActivate();
    EXPECT_TRUE(session->isAudioEnabled());
}

TEST(GstAudioDeviceWatcher, StartsAndStopsWhateverSoundServerTheMachineHas)
{
    GstAudioSession session(std::make_unique<GstAudioDeviceWatcher>());
    const AudioSessionRouteDescription route = session.currentRoute();
    for (const AudioSessionPortDescription& port : route.inputs + route.outputs) {
        EXPECT_FALSE(port.uid.isEmpty());
        EXPECT_FALSE(port.portType.isEmpty());
    }
    EXPECT_LE(route.outputs.size(), 1);
}

} // namespace
} // namespace halyard::test
