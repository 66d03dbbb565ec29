// The phone with the real WebRTC engine against corvane-sim: a call with sound both ways, held and
// parked through the server, hung up, in real time; and a call that the gateway drops and re-attaches,
// with the voice client's timers in virtual time.
#include "EngineTestPeer.h"
#include "PhoneFixture.h"

#include <Halyard/call/Peer.h>

namespace {

using CallInfo = corvane::Phone::CallInfo;
using halyard::test::EngineTestPeer;

// The phone on the real engine (a tone for a microphone, 127.0.0.1 only) against the simulator.
class RealEnginePhone : public PhoneFixture {
protected:
    // `virtualTime`: the phone's and its voice client's timers run in the fixture's `timers`.
    void makeRealPhone(bool virtualTime)
    {
        ASSERT_TRUE(sim.isReady());
        ASSERT_TRUE(gateway.listen(0));
        Phone::Environment real = environment();
        real.voice.media.engine = std::make_shared<halyard::GstPeerConnectionFactory>(engineOptions);
        if (!virtualTime) {
            real.voice.media.timers = halyard::TimerFactory::system();
            real.clock = halyard::Clock::system();
        }
        // The engine plays a test tone: it counts as a microphone.
        real.microphone = std::make_shared<corvane::AudioInputPermission>(engineOptions);
        phone = std::make_unique<Phone>(real);
    }

    const halyard::GstEngineOptions engineOptions = EngineTestPeer::loopbackOptions();
};

class PhoneEndToEnd : public RealEnginePhone {
protected:
    void SetUp() override { makeRealPhone(false); }

    // How loud what the app's call receives is; none before any audio arrived.
    std::optional<double> receivedLevel() const
    {
        EngineTestPeer app;
        app.connection = phone->current()->peer()->connection();
        return app.audioLevel(QStringLiteral("inbound-rtp"));
    }
};

TEST_F(PhoneEndToEnd, AnIncomingCallWithSoundBothWaysHeldAndParkedThroughTheServer)
{
    startReady();

    // The far end offers a call with its tone.
    EngineTestPeer far = EngineTestPeer::make();
    const std::optional<halyard::RTCSessionDescription> offer = far.offer();
    ASSERT_TRUE(offer);
    ASSERT_FALSE(far.setLocal(*offer));
    ASSERT_TRUE(far.waitForGatheringComplete());
    sim.office.beginCall(QStringLiteral("Pat Lee"), QStringLiteral("201"));
    const QUuid callId = QUuid::createUuid();
    ASSERT_TRUE(gateway.sendToClient(VoiceGateway::request(QStringLiteral("zuzida_rtc.invite"),
        {{"callID", idText(callId)}, {"sdp", far.connection->localDescription()->sdp},
            {"caller_id_name", "Pat Lee"}, {"caller_id_number", "201"}})));
    ASSERT_TRUE(waitFor([this]() { return phone->call().has_value(); }));
    EXPECT_EQ(phone->call()->state, CallInfo::State::ringing);

    phone->answer();
    ASSERT_TRUE(waitFor([this]() { return !gateway.requestsFromClients("zuzida_rtc.answer").isEmpty(); }));
    const QJsonObject answer = gateway.requestsFromClients("zuzida_rtc.answer").first();
    ASSERT_TRUE(answer["params"]["sdp"].toString().contains("a=candidate")) << "candidates in the answer";
    ASSERT_FALSE(far.setRemote({halyard::RTCSdpType::Answer, answer["params"]["sdp"].toString()}));
    ASSERT_TRUE(far.waitForConnected());
    ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::active; }));

    // Each end hears the other's tone.
    EXPECT_TRUE(QTest::qWaitFor(
        [&far]() { return far.audioLevel(QStringLiteral("inbound-rtp")).value_or(0) > 0.01; }, 10000))
        << "the far end hears the app";
    EXPECT_TRUE(QTest::qWaitFor([this]() { return receivedLevel().value_or(0) > 0.01; }, 10000))
        << "the app hears the far end";

    // The office holds the call; the phone learns it from its watch of the server.
    ASSERT_TRUE(waitFor([this]() { return phone->server() && phone->server()->state == "talking"; }));
    sim.office.hold();
    ASSERT_TRUE(waitFor([this]() { return phone->server()->state == "held"; }));
    EXPECT_TRUE(phone->canControl()) << "held by this user: it may resume";
    phone->toggleHold();
    ASSERT_TRUE(waitFor([this]() { return !phone->acting(); }));
    EXPECT_EQ(phone->server()->state, "talking");

    phone->park();
    ASSERT_TRUE(waitFor([this]() { return !phone->acting(); }));
    ASSERT_TRUE(phone->server()->slot);
    const QString slot = *phone->server()->slot;
    phone->hangUp();
    EXPECT_FALSE(phone->call());
    EXPECT_FALSE(phone->current());
    EXPECT_EQ(phone->note(), QStringLiteral("Parked on %1. Call %1 from any phone to pick it up.").arg(slot));
    ASSERT_TRUE(waitFor([this]() { return !gateway.requestsFromClients("zuzida_rtc.bye").isEmpty(); }));
    const QJsonObject bye = gateway.requestsFromClients("zuzida_rtc.bye").first();
    EXPECT_EQ(bye["params"]["cause"], "NORMAL_CLEARING");
}

// The phone's timers in virtual time, its calls with the simulator's far end.
class PhoneRecoveryEndToEnd : public RealEnginePhone {
protected:
    void SetUp() override { makeRealPhone(true); }
    // How loud the far end of `callId` hears the app; none before any audio arrived.
    std::optional<double> heardByFarEnd(const QString& callId) const
    {
        EngineTestPeer far;
        far.connection = gateway.farEndConnection(callId);
        return far.connection ? far.audioLevel(QStringLiteral("inbound-rtp")) : std::nullopt;
    }
    bool waitForFarEndLevel(const QString& callId, double level, bool rising)
    {
        return QTest::qWaitFor(
            [this, &callId, level, rising]() {
                const std::optional<double> heard = heardByFarEnd(callId);
                return heard && (rising ? *heard > level : *heard < level);
            },
            5000);
    }
};

// The gateway drops the phone's connection during a call: the call comes back under the same id with
// its sound, and the phone's mute and hang-up act on the call that came back.
TEST_F(PhoneRecoveryEndToEnd, ADroppedCallComesBackAndMuteAndHangUpActOnIt)
{
    startReady();
    const std::optional<QString> callId = gateway.callApp(QStringLiteral("Pat Lee"), QStringLiteral("201"));
    ASSERT_TRUE(callId);
    ASSERT_TRUE(waitFor([this]() { return phone->call().has_value(); }));
    phone->answer();
    ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::active; }));
    ASSERT_TRUE(waitForFarEndLevel(*callId, halyard::test::kMinus30Dbfs, true))
        << "the far end hears the app";
    const std::shared_ptr<halyard::Call> replaced = phone->current();

    gateway.dropConnections();
    ASSERT_TRUE(waitFor([this]() { return !phone->client()->isConnected(); }));
    // The voice client's health check finds the socket gone, reconnects and is re-attached the call.
    timers->advance(3.0);
    ASSERT_TRUE(waitFor([this, &replaced]() {
        return phone->current() != replaced && phone->call()
            && phone->call()->state == CallInfo::State::active;
    }));
    EXPECT_EQ(phone->call()->id, replaced->callInfo()->callId);
    EXPECT_EQ(phone->client()->calls().size(), 1);
    EXPECT_TRUE(waitForFarEndLevel(*callId, halyard::test::kMinus30Dbfs, true)) << "heard again";

    phone->toggleMute();
    EXPECT_TRUE(phone->call()->muted);
    EXPECT_TRUE(waitForFarEndLevel(*callId, halyard::test::kMinus60Dbfs, false)) << "the live call is muted";

    phone->hangUp();
    ASSERT_TRUE(waitFor([this]() { return !gateway.requestsFromClients("zuzida_rtc.bye").isEmpty(); }));
    EXPECT_EQ(gateway.requestsFromClients("zuzida_rtc.bye")
                  .last()["params"]
                  .toObject()["dialogParams"]
                  .toObject()["callID"],
        *callId);
    EXPECT_TRUE(waitFor([this]() { return gateway.callIds().isEmpty(); }));
}

} // namespace
