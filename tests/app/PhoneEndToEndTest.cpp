// The phone with the real WebRTC engine against corvane-sim, in real time: calls with sound both ways,
// held and parked through the server, hung up; and, with its timers in virtual time, a call that the
// gateway drops and re-attaches.
#include "EngineTestPeer.h"
#include "OfficeCalls.h"
#include "PhoneFixture.h"

#include <Halyard/call/Peer.h>
#include <Halyard/client/SignalingHealthMonitor.h>
#include <Halyard/config/DeploymentSettings.h>
#include <Halyard/config/InternalConfig.h>

namespace {

using CallInfo = corvane::Phone::CallInfo;
using halyard::test::EngineTestPeer;

class PhoneEndToEnd : public PhoneFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isReady());
        ASSERT_TRUE(gateway.listen(0));
        phone = std::make_unique<Phone>(realEnvironment());
    }

    // How loud what `connection` receives is; none before any audio arrived.
    static std::optional<double> levelOf(std::shared_ptr<halyard::RTCPeerConnection> connection)
    {
        EngineTestPeer peer;
        peer.connection = std::move(connection);
        return peer.audioLevel(QStringLiteral("inbound-rtp"));
    }
    // How loud what the app's call receives is.
    std::optional<double> receivedLevel() const { return levelOf(phone->current()->peer()->connection()); }
    // Runs the event loop until `condition` holds. Real pipelines, ICE and sockets: on a busy machine a
    // call's set-up or a reconnect takes several seconds, so the deadline is generous.
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20000); }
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

TEST_F(PhoneEndToEnd, AnOutgoingCallToTheFarEndWithSoundHeldThroughTheServerAndHungUp)
{
    // As `make run` has it: the office sees the app's call with the far end as the user's own, and the
    // phone uses the ICE servers of the simulator's deployment settings.
    const OfficeCalls officeCalls(gateway, sim.office);
    Phone::Environment real = realEnvironment();
    const halyard::DeploymentSettings settings
        = halyard::DeploymentSettings::loadFrom({QStringLiteral(SIM_DEPLOYMENT_SETTINGS)});
    real.server
        = halyard::TxServerConfiguration(halyard::InternalConfig::fromSettings(settings), gateway.url(),
            std::nullopt, halyard::WebRTCEnvironment::production, std::nullopt, halyard::Region::auto_);
    phone = std::make_unique<Phone>(real);
    gateway.farEnd().ringMs = 400;
    startReady();

    phone->dial(QStringLiteral("1001"), QStringLiteral("Front desk"));
    settle();
    ASSERT_TRUE(phone->call());
    EXPECT_EQ(phone->call()->state, CallInfo::State::connecting);
    ASSERT_TRUE(waitFor([this]() { return !gateway.requestsFromClients("zuzida_rtc.invite").isEmpty(); }));
    const QJsonObject invite = gateway.requestsFromClients("zuzida_rtc.invite").first()["params"].toObject();
    EXPECT_TRUE(invite["sdp"].toString().contains("a=candidate")) << "candidates in the offer";
    EXPECT_EQ(invite["dialogParams"]["destination_number"], "1001");
    const QString callId = invite["dialogParams"]["callID"].toString();
    EXPECT_EQ(callId, idText(phone->call()->id));

    ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::ringing; }));
    ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::active; }));
    EXPECT_TRUE(phone->client()->isAudioDeviceEnabled());

    // Each end hears the other's tone.
    const std::shared_ptr<halyard::RTCPeerConnection> far = gateway.farEndConnection(callId);
    ASSERT_TRUE(far);
    EXPECT_TRUE(QTest::qWaitFor([&far]() { return levelOf(far).value_or(0) > 0.01; }, 10000))
        << "the far end hears the app";
    EXPECT_TRUE(QTest::qWaitFor([this]() { return receivedLevel().value_or(0) > 0.01; }, 10000))
        << "the app hears the far end";

    // Held and resumed through the server, which knows the call as the one with the far end.
    ASSERT_TRUE(waitFor([this]() { return phone->server() && phone->server()->state == "talking"; }));
    ASSERT_TRUE(sim.office.currentCall());
    EXPECT_EQ(sim.office.currentCall()->state, "talking");
    phone->toggleHold();
    ASSERT_TRUE(waitFor([this]() { return !phone->acting(); }));
    EXPECT_EQ(phone->server()->state, "held");
    EXPECT_TRUE(phone->canControl()) << "held by this user: it may resume";
    phone->toggleHold();
    ASSERT_TRUE(waitFor([this]() { return !phone->acting(); }));
    EXPECT_EQ(phone->server()->state, "talking");
    EXPECT_FALSE(phone->callProblem());

    phone->hangUp();
    EXPECT_FALSE(phone->call());
    EXPECT_FALSE(phone->current());
    EXPECT_FALSE(phone->note()) << "a call ended by the user leaves no note";
    EXPECT_FALSE(phone->client()->isAudioDeviceEnabled());
    ASSERT_TRUE(waitFor([this]() { return !gateway.requestsFromClients("zuzida_rtc.bye").isEmpty(); }));
    const QJsonObject bye = gateway.requestsFromClients("zuzida_rtc.bye").first();
    EXPECT_EQ(bye["params"]["cause"], "NORMAL_CLEARING");
    EXPECT_EQ(bye["params"]["dialogParams"]["callID"], callId);
    EXPECT_TRUE(waitFor([this]() { return gateway.callIds().isEmpty(); })) << "the far end hung up too";
    EXPECT_FALSE(sim.office.currentCall()) << "and the office's call ended with it";
}

// The same phone with its timers and its voice client's in virtual time.
class PhoneRecoveryEndToEnd : public PhoneEndToEnd {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isReady());
        ASSERT_TRUE(gateway.listen(0));
        Phone::Environment real = realEnvironment();
        real.voice.media.timers = timers;
        real.voice.media.clock = timers;
        real.clock = timers;
        phone = std::make_unique<Phone>(real);
    }
    // How loud the far end of `callId` hears the app; none before any audio arrived.
    std::optional<double> heardByFarEnd(const QString& callId) const
    {
        const std::shared_ptr<halyard::RTCPeerConnection> far = gateway.farEndConnection(callId);
        return far ? levelOf(far) : std::nullopt;
    }
    // Moves the phone's time on by `seconds`, half a second at a time, until `done` holds; whether it
    // does (without `done`: whether every step settled). The phone's time stands still while what a
    // step started over the network is under way (see settled()), however long the machine takes for
    // it: an attempt ends at the moment of the phone's time at which it began, as on an idle machine,
    // and a busy one moves no timer of the phone or its voice client past what the test means.
    bool advanceUntil(double seconds, const std::function<bool()>& done = {})
    {
        for (double passed = 0; passed < seconds; passed += 0.5) {
            if (!settled())
                return false;
            if (done && done())
                return true;
            timers->advance(0.5);
        }
        return settled() && (!done || done());
    }
    // Waits until nothing the phone started over the network is under way: its requests to the PBX
    // (a voice token among them) are answered, the voice client's connection, if it has one, has
    // registered or failed, its probe of the gateway is answered or given up, and the phone has heard
    // of what came of them. False when that takes longer than a generous deadline.
    bool settled()
    {
        const bool over = QTest::qWaitFor(
            [this]() {
                const std::shared_ptr<halyard::TxClient> client = phone->client();
                return sim.requestsUnderWay() == 0 && (!client->socket() || client->isRegistered())
                    && !client->signalingHealthMonitor()->pendingSignalingProbeId();
            },
            20000);
        settle();
        return over;
    }
    // An incoming call from the far end, answered, that the far end hears; its id.
    std::optional<QString> answeredCall()
    {
        const std::optional<QString> callId
            = gateway.callApp(QStringLiteral("Pat Lee"), QStringLiteral("201"));
        if (!callId || !waitFor([this]() { return phone->call().has_value(); }))
            return std::nullopt;
        phone->answer();
        if (!waitFor([this]() { return phone->call()->state == CallInfo::State::active; }))
            return std::nullopt;
        EXPECT_TRUE(waitForFarEndLevel(*callId, halyard::test::kMinus30Dbfs, true))
            << "the far end hears the app";
        return callId;
    }
    bool waitForFarEndLevel(const QString& callId, double level, bool rising)
    {
        return QTest::qWaitFor(
            [this, &callId, level, rising]() {
                const std::optional<double> heard = heardByFarEnd(callId);
                return heard && (rising ? *heard > level : *heard < level);
            },
            20000);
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

// The gateway refuses connections for 15 s and drops the phone's during a call: the voice client tries
// again until the gateway takes it, the call comes back with its sound under the same id, and the line
// is ready.
TEST_F(PhoneRecoveryEndToEnd, AFifteenSecondOutageDuringACallKeepsTheCallAndTheLine)
{
    startReady();
    const std::optional<QString> callId = answeredCall();
    ASSERT_TRUE(callId);
    const std::shared_ptr<halyard::Call> replaced = phone->current();

    gateway.setRefusing(true);
    gateway.dropConnections();
    ASSERT_TRUE(waitFor([this]() { return !phone->client()->isConnected(); }));
    ASSERT_TRUE(advanceUntil(15.0));
    ASSERT_TRUE(phone->call());
    EXPECT_EQ(phone->call()->state, CallInfo::State::reconnecting);

    // The voice client's next try takes the gateway, which re-attaches the call at once.
    gateway.setRefusing(false);
    ASSERT_TRUE(advanceUntil(20.0, [this]() { return phone->client()->isRegistered(); }));
    ASSERT_TRUE(waitFor([this, &replaced]() {
        return phone->current() && phone->current() != replaced && phone->call()
            && phone->call()->state == CallInfo::State::active;
    })) << "the call came back";
    EXPECT_EQ(phone->call()->id, replaced->callInfo()->callId);
    EXPECT_EQ(gateway.callIds(), QStringList {*callId});
    EXPECT_TRUE(waitForFarEndLevel(*callId, halyard::test::kMinus30Dbfs, true)) << "heard again";
    EXPECT_TRUE(waitFor([this]() { return phone->status() == Status::ready(); }));
    EXPECT_FALSE(phone->note());

    // Nothing pending takes the line or the call down afterwards.
    ASSERT_TRUE(advanceUntil(30.0));
    EXPECT_EQ(phone->status(), Status::ready());
    ASSERT_TRUE(phone->call());
    EXPECT_EQ(phone->call()->state, CallInfo::State::active);
    phone->hangUp();
    EXPECT_TRUE(waitFor([this]() { return gateway.callIds().isEmpty(); }));
}

// The same outage, but the user hangs up 10 s into it: once the gateway is back, the line is ready
// again within the period of the phone's attempts, and the gateway hears that the call ended.
TEST_F(PhoneRecoveryEndToEnd, AnOutageThatOutlivesTheCallLeavesTheLineReadyOnceTheGatewayIsBack)
{
    startReady();
    const std::optional<QString> callId = answeredCall();
    ASSERT_TRUE(callId);

    gateway.setRefusing(true);
    gateway.dropConnections();
    ASSERT_TRUE(waitFor([this]() { return !phone->client()->isConnected(); }));
    ASSERT_TRUE(advanceUntil(10.0));
    ASSERT_TRUE(phone->call());
    ASSERT_EQ(phone->call()->state, CallInfo::State::reconnecting);
    phone->hangUp();
    EXPECT_FALSE(phone->call());
    ASSERT_TRUE(advanceUntil(5.0));
    EXPECT_EQ(phone->status(), Status::connecting());

    // No more of the phone's time than an attempt's period passes.
    gateway.setRefusing(false);
    EXPECT_TRUE(advanceUntil(double(Phone::retryAfterClose.count()), [this]() {
        return phone->status() == Status::ready();
    })) << "ready within an attempt's period of the gateway's return";
    EXPECT_TRUE(waitFor([this]() { return gateway.callIds().isEmpty(); }));
    // The BYE owed goes once the client is registered again. The gateway may have offered the call
    // again by then (it re-attaches a session's calls at its login), and that offer is refused with a
    // BYE of its own: whichever comes, each names the call.
    const QList<QJsonObject> byes = gateway.requestsFromClients("zuzida_rtc.bye");
    EXPECT_FALSE(byes.isEmpty());
    for (const QJsonObject& bye : byes)
        EXPECT_EQ(bye["params"]["dialogParams"]["callID"].toString(), *callId);
}
