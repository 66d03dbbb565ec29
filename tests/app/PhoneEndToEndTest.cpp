// The phone with the real WebRTC engine against corvane-sim, in real time: a call with sound both
// ways, held and parked through the server, hung up.
#include "EngineTestPeer.h"
#include "PhoneFixture.h"

#include <Halyard/call/Peer.h>

namespace {

using CallInfo = corvane::Phone::CallInfo;
using halyard::test::EngineTestPeer;

class PhoneEndToEnd : public PhoneFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isReady());
        ASSERT_TRUE(gateway.listen(0));
        Phone::Environment real = environment();
        real.voice.media.engine = std::make_shared<halyard::GstPeerConnectionFactory>(engineOptions);
        real.voice.media.timers = halyard::TimerFactory::system();
        real.clock = halyard::Clock::system();
        // The engine plays a test tone: it counts as a microphone.
        real.microphone = std::make_shared<corvane::AudioInputPermission>(engineOptions);
        phone = std::make_unique<Phone>(real);
    }

    // How loud what the app's call receives is; none before any audio arrived.
    std::optional<double> receivedLevel() const
    {
        EngineTestPeer app;
        app.connection = phone->current()->peer()->connection();
        return app.audioLevel(QStringLiteral("inbound-rtp"));
    }

    const halyard::GstEngineOptions engineOptions = EngineTestPeer::loopbackOptions();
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

} // namespace
