/*
 * Builds the phone under test in two environments: one with the scriptable WebRTC engine, virtual
 * timers and the desktop fakes, and one with the real engine and clocks in real time. Helpers on
 * top start the phone against the simulator's PBX, have the gateway ring in or end calls, and
 * produce an answered call. The gateway must be listening before a phone is made, because
 * environment() reads its URL. TearDown drops the phone before the next test so nothing of it
 * outlives the test.
 */
#include "PhoneFixture.h"

#include "EngineTestPeer.h"

#include "Corvane/phone/MicrophonePermission.h"

#include <Halyard/gst/GstPeerConnectionFactory.h>

#include <QCoreApplication>

PhoneFixture::PhoneFixture()
{
    auto source = std::make_unique<ScriptedNetworkPath>();
    // Kept before the move hands `source` to the monitor, since after the move `source` is empty;
    // the fixture still reaches the readings through `path`.
    path = source.get();
    monitor = std::make_shared<halyard::NetworkMonitor>(
        std::move(source), QUrl(QStringLiteral("http://127.0.0.1:9/")), timers);
}

void PhoneFixture::SetUp()
{
    ASSERT_TRUE(sim.isReady());
    ASSERT_TRUE(gateway.listen(0));
    makePhone();
}

void PhoneFixture::TearDown()
{
    // The voice client's socket goes with a deferred delete: it is done before the next test.
    phone.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

corvane::Phone::Environment PhoneFixture::environment()
{
    Phone::Environment environment;
    environment.voice.media.engine = engine;
    environment.voice.media.timers = timers;
    environment.voice.media.clock = timers;
    environment.voice.media.toneOutput = halyard::AudioPlayer::Output::Discard;
    environment.voice.networkMonitor = monitor;
    // No ICE servers, so the phone's only route to the gateway is the local one.
    environment.server = halyard::TxServerConfiguration(gateway.url(), QList<halyard::IceServer> {});
    environment.clock = timers;
    environment.notifier = notifier;
    environment.windows = windows;
    environment.microphone = microphone;
    environment.appVersion = QStringLiteral("1.4 (27)");
    environment.machineModel = QStringLiteral("Desktop PC");
    return environment;
}

corvane::Phone::Environment PhoneFixture::realEnvironment()
{
    // The same loopback options feed both the engine and the microphone permission, so the test
    // tone the engine plays counts as a granted microphone.
    const halyard::GstEngineOptions options = halyard::test::EngineTestPeer::loopbackOptions();
    Phone::Environment real = environment();
    real.voice.media.engine = std::make_shared<halyard::GstPeerConnectionFactory>(options);
    real.voice.media.timers = halyard::TimerFactory::system();
    real.voice.media.clock = halyard::Clock::system();
    real.clock = halyard::Clock::system();
    real.microphone = std::make_shared<corvane::AudioInputPermission>(options);
    return real;
}

void PhoneFixture::makePhone()
{
    // The old phone is destroyed first, so two phones never exist at once, as they briefly would
    // if the new one were simply assigned over it.
    phone.reset();
    phone = std::make_unique<Phone>(environment());
}

void PhoneFixture::startReady(std::shared_ptr<kit::CorvaneClient> api)
{
    // With no `api`, the phone talks to the simulator's own client.
    phone->start(QStringLiteral("Alex Morgan"), api ? api : sim.client);
    // A voice token over HTTP, a WebSocket and a login: on a busy machine that may take a while.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return phone->status() == Status::ready(); }, 20000))
        << "the line never got ready";
}

void PhoneFixture::scriptVoiceTokens()
{
    // The token's lifetime matches the `expires_in` of the scripted reply, so the phone and the
    // gateway agree on when it runs out.
    const QString token = sim.voiceTokens.issue(QStringLiteral("200"), 3600);
    scripted.answer("POST", QStringLiteral("devices/dev-1/voice-token"),
        Reply::ok(QStringLiteral(R"({"provider":"zuzida","token":"%1","sip_user":"200","expires_in":3600})")
                      .arg(token)
                      .toUtf8()));
}

QUuid PhoneFixture::ringIn(const QString& name, const QString& number)
{
    const QUuid callId = QUuid::createUuid();
    const bool sent = gateway.sendToClient(VoiceGateway::request(QStringLiteral("zuzida_rtc.invite"),
        {{"callID", idText(callId)}, {"sdp", halyard::test::kAudioOffer}, {"caller_id_name", name},
            {"caller_id_number", number}}));
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void; the id
    // is returned even when the send fails.
    EXPECT_TRUE(sent);
    EXPECT_TRUE(waitFor(
        [this, &callId]() { return phoneUnderTest().call() && phoneUnderTest().call()->id == callId; }));
    return callId;
}

void PhoneFixture::byeFromGateway(const QUuid& callId, const QJsonObject& params)
{
    // Copied so the caller's `params` stay as given; a `callID` already in them is replaced by
    // this call's.
    QJsonObject withCall = params;
    withCall.insert(QStringLiteral("callID"), idText(callId));
    EXPECT_TRUE(gateway.sendToClient(VoiceGateway::request(QStringLiteral("zuzida_rtc.bye"), withCall)));
}

QUuid PhoneFixture::activeCall()
{
    // The office's call begins first, so the server has a record that the wait below can find
    // through server().
    sim.office.beginCall(QStringLiteral("Pat Lee"), QStringLiteral("201"));
    const QUuid callId = ringIn();
    phoneUnderTest().answer();
    EXPECT_TRUE(waitFor([this]() {
        return phoneUnderTest().call() && phoneUnderTest().call()->state == CallInfo::State::active
            && phoneUnderTest().server();
    })) << "the call never became active with the server's record";
    return callId;
}

bool PhoneFixture::waitFor(const std::function<bool()>& condition)
{
    // Much shorter than the twenty seconds the real-engine tests allow, because here the engine
    // and the timers are fakes.
    return QTest::qWaitFor(condition, 5000);
}

void PhoneFixture::settle()
{
    // Three turns also run events that the first turn's handlers post, up to three levels deep.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}
