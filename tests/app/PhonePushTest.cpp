// Calls announced by push and the system call bridge, with fakes of the system call service and the
// push service that Linux does not have; the PBX server is scripted and the voice gateway is the
// simulator's. Every timer runs in virtual time.
#include "FakeSystemCallAction.h"
#include "FakeSystemCalls.h"
#include "PhoneFixture.h"

#include "Corvane/phone/SystemCalls.h"

#include <QJsonArray>

namespace {

using corvane::PushType;
using corvane::SystemCallEndReason;
using corvane::SystemCallHandle;
using corvane::SystemCalls;
using corvane::SystemCallUpdate;
using Outcome = FakeSystemCallAction::Outcome;
using Pushed = corvane::Phone::Pushed;

QJsonObject pushOf(const QJsonValue& call)
{
    // Wraps a call value as {"corvane":{"call":value}}. The value can be any JSON, so the tests
    // can push numbers, empty strings and ids of bad form.
    return QJsonObject {{"corvane", QJsonObject {{"call", call}}}};
}

QByteArray incomingBody(const QString& id, const QString& state, const QJsonObject& from = {})
{
    // Builds the body of a GET calls/incoming/<id> reply. "from" is left out when empty, as for a
    // call whose caller the server does not know yet.
    QJsonObject call {{"id", id}, {"state", state}};
    if (!from.isEmpty())
        call.insert("from", from);
    return QJsonDocument(QJsonObject {{"call", call}}).toJson(QJsonDocument::Compact);
}

QString ended(const QUuid& id, SystemCallEndReason reason)
{
    // Builds the provider log line expected for an ended call: the id as the fake writes it and
    // the end reason as an integer.
    return QStringLiteral("ended %1 %2").arg(FakeCallProvider::idText(id)).arg(int(reason));
}

class PhoneWithBridge : public PhoneFixture {
protected:
    void SetUp() override
    {
        PhoneFixture::SetUp();
        // Raw pointers are taken before the unique_ptrs move into SystemCalls::create, so the test
        // can drive the fakes afterwards.
        auto fakeProvider = std::make_unique<FakeCallProvider>();
        provider = fakeProvider.get();
        auto fakeRegistry = std::make_unique<FakePushRegistry>();
        registry = fakeRegistry.get();
        bridge = SystemCalls::create(std::move(fakeProvider), std::move(fakeRegistry));
        Phone::Environment bridged = environment();
        bridged.system = bridge;
        // The fixture's phone is destroyed before the bridged one is made, so only one phone
        // exists at a time.
        phone.reset();
        phone = std::make_unique<Phone>(bridged);

        // Defaults for every bridged test: tokens, presence 204, decline of p1 204, and p1 ringing
        // with no caller. Tests override single answers with serverSays or scripted.answer.
        scriptVoiceTokens();
        scripted.answer("POST", "devices/dev-1/presence", Reply::withStatus(204));
        scripted.answer("DELETE", "calls/incoming/p1", Reply::withStatus(204));
        serverSays("p1", incomingBody("p1", "ringing"));
        // The window counts as active; the sleep test sets it inactive to put the phone in the
        // background.
        windows->active = true;
    }

    void TearDown() override
    {
        // Requests still on their way finish, and find no phone.
        phone.reset();
        // Settling after the reset lets replies still in flight arrive and find no phone before
        // the fixture tears down.
        settle();
        PhoneFixture::TearDown();
    }

    // Uses the scripted client, so every request of a bridged test shows in the scripted counts.
    void startReady() { PhoneFixture::startReady(scripted.client); }
    void serverSays(const QString& call, const QByteArray& body)
    {
        scripted.answer("GET", "calls/incoming/" + call, Reply::ok(body));
    }
    // Counts answered polls rather than sent ones, so a step waits until the phone could have
    // acted on the reply.
    int polls(const QString& call = "p1") const { return scripted.answered("GET", "calls/incoming/" + call); }
    int declines() const { return scripted.sent("DELETE", "calls/incoming/p1"); }
    // A push for the server's call `call`, whose report the system takes unless told otherwise; the
    // system call id the phone rang it under.
    QUuid push(const QString& call = "p1", bool reportTaken = true)
    {
        EXPECT_TRUE(registry->deliver(pushOf(call)));
        EXPECT_TRUE(provider->log.last().startsWith("incoming "));
        const QUuid id = QUuid::fromString(provider->log.last().section(u' ', 1));
        if (reportTaken) {
            provider->complete(true);
            settle();
        }
        return id;
    }
    // Moves virtual time on by `seconds`, one poll of the watch at a time.
    void pollFor(double seconds, double step = 0.5)
    {
        // Takes seconds/step steps: 45 s at 0.5 s is 90 steps. The 1e-9 keeps floating drift from
        // adding a step, and each step must bring exactly one more answered poll or the test
        // fails.
        for (double passed = 0; passed < seconds - 1e-9; passed += step) {
            const int before = polls();
            timers->advance(step);
            ASSERT_TRUE(scripted.waitForAnswers("GET", "calls/incoming/p1", before + 1));
            settle();
        }
    }
    std::shared_ptr<FakeSystemCallAction> action(const QUuid& id) const
    {
        // Every action gets a deadline 60 s past the virtual wall clock.
        return FakeSystemCallAction::make(id, timers->wallNow().addSecs(60));
    }
    // The delegate the bridge handed the provider; the tests play the system's actions through it.
    corvane::SystemCallProviderDelegate& system() const { return *provider->system(); }
    // Presence reports of the pushed-call watch and the client-ready handler: without app version.
    QStringList shortPresences()
    {
        // Reports that carry app_version come from the heartbeat and are skipped; the rest are
        // collected by their "phone" field, such as "ready" or "off".
        QStringList phones;
        for (const kit::HTTPRequest& request :
            scripted.transport().requestsTo("POST", "devices/dev-1/presence")) {
            const QJsonObject body = QJsonDocument::fromJson(request.body.value_or(QByteArray())).object();
            if (!body.contains("app_version"))
                phones.append(body["phone"].toString());
        }
        return phones;
    }

    std::shared_ptr<SystemCalls> bridge;
    FakeCallProvider* provider = nullptr;
    FakePushRegistry* registry = nullptr;
};

} // namespace

TEST_F(PhoneFixture, TheAppsPhoneHasNoBridgeAndNeverRegistersAPushToken)
{
    // A default-made phone has neither a system bridge nor a push token.
    const corvane::Phone appPhone;
    EXPECT_FALSE(appPhone.system()) << "no system call provider or push registry exists";
    EXPECT_FALSE(appPhone.pushToken());

    // The fixture's phone is made as the app's, with nothing of the bridge: a whole call and a few
    // heartbeats take no path of it.
    EXPECT_FALSE(phone->system());
    startReady();
    const QUuid callId = ringIn();
    // Without the bridge, the ring reaches the user as one desktop notification.
    EXPECT_EQ(notifier->delivered().size(), 1) << "rung through the desktop's notification";
    phone->answer();
    ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::active; }));
    EXPECT_FALSE(phone->systemID());
    byeFromGateway(callId);
    ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
    // Well over a minute of virtual time brings heartbeats and any delayed work, yet no push
    // registration or withdrawal and no sleep.
    timers->advance(61);
    settle();
    EXPECT_EQ(sim.pbx.requestCount("PUT", "devices/*/push"), 0);
    EXPECT_EQ(sim.pbx.requestCount("DELETE", "devices/*/push"), 0);
    EXPECT_FALSE(phone->asleep());
}

TEST(SystemCallsHelpers, HandlesUpdatesPushTokensAndPushedIds)
{
    // Each byte becomes two lowercase hex digits.
    EXPECT_EQ(SystemCalls::hexString(QByteArray::fromHex("00AB7F")), "00ab7f");

    // Six digits stay generic and seven count as a phone number. Punctuation does not count: "+1
    // (555) 01-0" has seven digits, "+1 (55) 0-1" only five.
    const struct {
        QString number;
        SystemCallHandle::Type type;
    } handles[] = {
        {"123456", SystemCallHandle::Type::generic},
        {"1234567", SystemCallHandle::Type::phoneNumber},
        {"+1 (555) 01-0", SystemCallHandle::Type::phoneNumber},
        {"+1 (55) 0-1", SystemCallHandle::Type::generic},
    };
    for (const auto& c : handles) {
        SCOPED_TRACE(c.number.toStdString());
        EXPECT_EQ(SystemCalls::handle(c.number), (SystemCallHandle {c.type, c.number}))
            << "the value is unchanged";
    }

    // Three expectations: a bare "201" becomes a generic remote handle, no name and no number give
    // the name "Incoming call", and a name alone sets only the name.
    SystemCallUpdate threeDigits;
    threeDigits.remoteHandle = SystemCallHandle {SystemCallHandle::Type::generic, "201"};
    SystemCallUpdate nobody;
    nobody.localizedCallerName = "Incoming call";
    SystemCallUpdate named;
    named.localizedCallerName = "Pat Lee";
    EXPECT_EQ(SystemCalls::callUpdate("", "201"), threeDigits);
    EXPECT_EQ(SystemCalls::callUpdate("", ""), nobody);
    EXPECT_EQ(SystemCalls::callUpdate("Pat Lee", ""), named);
    // DTMF is supported even in the update for an unknown caller.
    EXPECT_TRUE(SystemCalls::callUpdate("", "").supportsDTMF);

    // An id of mixed letters, digits, underscore and hyphen passes, and so do exactly 64
    // characters. 65 characters, a space, an empty string, a non-string or a missing "corvane" key
    // give no id.
    const struct {
        const char* name;
        QJsonObject payload;
        std::optional<QString> id;
    } payloads[] = {
        {"a valid id", pushOf("Ab_9-x"), "Ab_9-x"},
        {"64 bytes", pushOf(QString(64, u'a')), QString(64, u'a')},
        {"65 bytes", pushOf(QString(65, u'a')), std::nullopt},
        {"a space", pushOf("p 1"), std::nullopt},
        {"empty", pushOf(""), std::nullopt},
        {"not a string", pushOf(7), std::nullopt},
        {"no corvane key", QJsonObject {{"call", "p1"}}, std::nullopt},
    };
    for (const auto& c : payloads) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemCalls::pushedCallId(c.payload), c.id);
    }

    // Development only when the aps-environment key is followed by the string "development"
    // exactly. A newline between them is allowed, surrounding spaces are not trimmed, and a
    // missing key or closing tag gives false. Bytes that are not UTF-8 around the text do not stop
    // the match.
    const struct {
        const char* name;
        QByteArray file;
        bool development;
    } provisioning[] = {
        {"development", "<key>aps-environment</key>\n<string>development</string>", true},
        {"production", "<key>aps-environment</key><string>production</string>", false},
        {"spaces kept", "<key>aps-environment</key><string> development </string>", false},
        {"no key", "<string>development</string>", false},
        {"no closing", "<key>aps-environment</key><string>development", false},
        {"bytes that are not UTF-8 around",
            "\xff\xfe<key>aps-environment</key><string>development</string>\x80", true},
    };
    for (const auto& c : provisioning) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemCalls::isDevelopmentProvisioning(c.file), c.development);
    }
}

TEST_F(PhoneWithBridge, TheBridgeConfiguresTheProviderAndTakesVoipPushesOnly)
{
    EXPECT_EQ(bridge->phone(), phone.get());
    EXPECT_EQ(provider->configuration, SystemCalls::providerConfiguration());
    EXPECT_EQ(provider->configuration->supportedHandleTypes,
        (QList<SystemCallHandle::Type> {
            SystemCallHandle::Type::phoneNumber, SystemCallHandle::Type::generic}));
    EXPECT_EQ(registry->desiredTypes, QList<PushType> {PushType::voip});
    EXPECT_EQ(provider->system().get(), bridge.get());

    // A push of another type is still acknowledged (deliver returns true), but nothing is reported
    // to the system.
    EXPECT_TRUE(registry->deliver(pushOf("p1"), PushType::other));
    EXPECT_TRUE(provider->log.isEmpty()) << "another kind of push is only acknowledged";
}

TEST_F(PhoneWithBridge, APushWithoutAUsableIdIsReportedAndEndedAsUnansweredAndNeverAsked)
{
    startReady();
    // An empty payload, a number, 65 characters and a space: none yields an id.
    const QJsonObject payloads[] = {QJsonObject {}, pushOf(5), pushOf(QString(65, u'c')), pushOf("p 1")};
    for (const QJsonObject& payload : payloads) {
        SCOPED_TRACE(QJsonDocument(payload).toJson().toStdString());
        provider->log.clear();
        EXPECT_TRUE(registry->deliver(payload));
        ASSERT_EQ(provider->log.size(), 1);
        const QUuid fresh = QUuid::fromString(provider->log.first().section(u' ', 1));
        // Each one is reported under a fresh id with the nameless update, and ended as unanswered
        // once the system takes the report.
        EXPECT_EQ(provider->updates.last(), SystemCalls::callUpdate("", ""));
        provider->complete(true);
        settle();
        EXPECT_EQ(provider->log,
            (QStringList {"incoming " + FakeCallProvider::idText(fresh),
                ended(fresh, SystemCallEndReason::unanswered)}));
        EXPECT_FALSE(phone->call());
        EXPECT_FALSE(phone->systemID());
    }
    // The id with a space would appear encoded as %20; no request to any incoming-call path was
    // made at all.
    EXPECT_TRUE(scripted.transport().requestsTo("GET", "calls/incoming/%20").isEmpty());
    for (const kit::HTTPRequest& request : scripted.transport().requests())
        EXPECT_FALSE(request.url.path().contains("calls/incoming")) << request.url.toString().toStdString();
}

TEST_F(PhoneWithBridge, APushRingsOnceAndTheSameCallPushedAgainIsReportedUnderItsId)
{
    startReady();
    // The phone's call takes the push's system id, with the nameless caller "Incoming call",
    // ringing.
    const QUuid id = push();
    EXPECT_EQ(phone->call(),
        (CallInfo {id, true, "Incoming call", "", CallInfo::State::ringing, false, std::nullopt}));
    EXPECT_EQ(phone->systemID(), id);
    EXPECT_EQ(phone->pendingCall(), "p1");
    ASSERT_TRUE(scripted.waitForAnswers("GET", "calls/incoming/p1", 1));

    // The same server call pushed again is reported under the id it already rang with; another
    // call is busy while one is pending.
    EXPECT_EQ(phone->pushed(QStringLiteral("p1")), Pushed::again(id));
    EXPECT_TRUE(registry->deliver(pushOf("p1")));
    EXPECT_EQ(provider->log.last(), "incoming " + FakeCallProvider::idText(id));
    EXPECT_EQ(phone->pushed(QStringLiteral("p2")), Pushed::busy()) << "one pushed call at a time";

    // One watch: one poll a half second.
    settle();
    const int before = polls();
    timers->advance(0.5);
    ASSERT_TRUE(scripted.waitForAnswers("GET", "calls/incoming/p1", before + 1));
    settle();
    EXPECT_EQ(polls(), before + 1);
}

TEST_F(PhoneWithBridge, APushDuringAnOutgoingCallBeingSetUpIsBusy)
{
    startReady();
    // An outgoing call still being set up already counts as the phone's call, so the push is
    // refused.
    phone->dial("201", "Pat Lee");
    settle();
    ASSERT_TRUE(phone->call());
    EXPECT_EQ(phone->pushed(QStringLiteral("p1")), Pushed::busy());
}

TEST_F(PhoneWithBridge, APushedCallStillRingingWithoutACallerIsGivenUpJustPastFortyFiveSeconds)
{
    startReady();
    const QUuid id = push();
    ASSERT_TRUE(scripted.waitForAnswers("GET", "calls/incoming/p1", 1));
    settle();
    // The watch's ready reports are counted from after the first poll.
    const qsizetype ready = shortPresences().count("ready");
    pollFor(45.0);
    // 45 s at one poll per 0.5 s is 90 polls, plus the one sent at once: 91.
    EXPECT_EQ(polls(), 91) << "every half second, the first at once";
    EXPECT_EQ(phone->pendingCall(), "p1") << "still ringing at exactly 45 s";
    EXPECT_EQ(shortPresences().count("ready"), ready + 1) << "one presence once the line was ready 4 s";

    // The next half second passes 45 s, and the call ends as unanswered.
    timers->advance(0.5);
    settle();
    EXPECT_FALSE(phone->pendingCall());
    EXPECT_FALSE(phone->call());
    EXPECT_EQ(provider->log.last(), ended(id, SystemCallEndReason::unanswered));
}

TEST_F(PhoneWithBridge, TheServersViewOfThePushedCallEndsItOrNamesItsCallerOnce)
{
    startReady();
    const struct {
        const char* state;
        std::optional<SystemCallEndReason> reason;
    } states[] = {
        {"answered", SystemCallEndReason::answeredElsewhere},
        {"ended", SystemCallEndReason::unanswered},
        {"transferred", SystemCallEndReason::unanswered},
    };
    for (const auto& c : states) {
        SCOPED_TRACE(c.state);
        serverSays("p1", incomingBody("p1", c.state));
        const int before = polls();
        const QUuid id = push();
        ASSERT_TRUE(scripted.waitForAnswers("GET", "calls/incoming/p1", before + 1));
        settle();
        EXPECT_FALSE(phone->call());
        EXPECT_EQ(provider->log.last(), ended(id, *c.reason));
    }

    // A ringing reply that names the caller sends the system one update and names the phone's
    // call.
    serverSays("p1", incomingBody("p1", "ringing", {{"name", "Pat Lee"}, {"number", "5550101"}}));
    const QUuid id = push();
    ASSERT_TRUE(waitFor([this]() { return phone->call() && phone->call()->name == "Pat Lee"; }));
    EXPECT_EQ(phone->call()->number, "5550101");
    EXPECT_EQ(provider->log.last(), "updated " + FakeCallProvider::idText(id));
    EXPECT_EQ(provider->updates.last(), SystemCalls::callUpdate("Pat Lee", "5550101"));

    // Named: polls slow to one in 1.5 s, and another caller later renames nothing.
    serverSays("p1", incomingBody("p1", "ringing", {{"name", "Someone Else"}, {"number", "201"}}));
    const int before = polls();
    // Polls slow to 1.5 s: none after 1.0 s, one after another 0.5 s.
    timers->advance(1.0);
    settle();
    EXPECT_EQ(polls(), before);
    timers->advance(0.5);
    ASSERT_TRUE(scripted.waitForAnswers("GET", "calls/incoming/p1", before + 1));
    settle();
    // The new caller in the later reply does not replace the name already given.
    EXPECT_EQ(phone->call()->name, "Pat Lee");
}

TEST_F(PhoneWithBridge, AnAnswerBeforeTheInviteWaitsForItAndIsSettledByTheAnswer)
{
    startReady();
    const QUuid id = push();
    const std::shared_ptr<FakeSystemCallAction> answer = action(id);
    // An answer before the INVITE stays open and moves the call to connecting.
    system().performAnswerCall(answer);
    EXPECT_EQ(answer->outcome, Outcome::open);
    EXPECT_EQ(phone->call()->state, CallInfo::State::connecting);

    // The INVITE binds to the pushed call: the pending push clears, and the caller reaches the
    // system under the push's id.
    const QUuid callId = ringIn("Pat Lee", "201");
    EXPECT_FALSE(phone->pendingCall());
    EXPECT_EQ(phone->current()->callInfo()->callId, callId);
    EXPECT_EQ(provider->log.last(), "updated " + FakeCallProvider::idText(id))
        << "under the pushed call's id";
    EXPECT_EQ(provider->updates.last(), SystemCalls::callUpdate("Pat Lee", "201"));
    // The waiting answer is fulfilled only once the engine's call is active.
    ASSERT_TRUE(waitFor([&answer]() { return answer->isComplete(); }));
    EXPECT_EQ(answer->outcome, Outcome::fulfilled);
    EXPECT_EQ(phone->current()->callState(), halyard::CallState::ACTIVE());
    EXPECT_EQ(phone->systemID(), id);
}

TEST_F(PhoneWithBridge, AnAnswerWithoutAMicrophoneFailsEndsAndDeclinesThePushedCall)
{
    startReady();
    const QUuid id = push();
    microphone->granted = false;
    const std::shared_ptr<FakeSystemCallAction> answer = action(id);
    // Without a microphone, the answer fails at once, the call ends with the microphone note, and
    // the server is told to decline.
    system().performAnswerCall(answer);
    EXPECT_EQ(answer->outcome, Outcome::failed);
    EXPECT_FALSE(phone->call());
    EXPECT_EQ(phone->note(), Phone::microphoneText);
    ASSERT_TRUE(scripted.waitForAnswers("DELETE", "calls/incoming/p1", 1));
}

TEST_F(PhoneWithBridge, APushedCallEndedBeforeItsInviteRefusesTheInviteForTwelveSeconds)
{
    startReady();
    QUuid id = push();
    const std::shared_ptr<FakeSystemCallAction> end = action(id);
    // The system ended the call itself, so no "ended" report is sent back; the server is still
    // told to decline.
    system().performEndCall(end);
    EXPECT_EQ(end->outcome, Outcome::fulfilled);
    EXPECT_FALSE(phone->call());
    EXPECT_FALSE(provider->log.last().startsWith("ended")) << "the system ended it itself";
    ASSERT_TRUE(scripted.waitForAnswers("DELETE", "calls/incoming/p1", 1));

    // Within the window the INVITE is hung up, which closes the window.
    const int byes = int(gateway.requestsFromClients("zuzida_rtc.bye").size());
    // An INVITE straight from the gateway, with a fresh call id and only a number.
    ASSERT_TRUE(gateway.sendToClient(VoiceGateway::request("zuzida_rtc.invite",
        {{"callID", idText(QUuid::createUuid())}, {"sdp", halyard::test::kAudioOffer},
            {"caller_id_number", "201"}})));
    ASSERT_TRUE(
        waitFor([this, byes]() { return gateway.requestsFromClients("zuzida_rtc.bye").size() > byes; }));
    EXPECT_FALSE(phone->call());
    EXPECT_FALSE(phone->declinedUntil());
    // With the window closed, the next INVITE rings normally.
    QUuid callId = ringIn();
    provider->complete(true);
    // Hanging up asks the system to end the call; when it refuses, the phone ends the call itself.
    phone->hangUp();
    EXPECT_EQ(provider->log.last(), "end " + FakeCallProvider::idText(callId));
    provider->complete(false);
    settle();
    EXPECT_FALSE(phone->call()) << "the system refused the end: the phone ends the call itself";

    // After 12 s the INVITE rings; a new push clears the window at once.
    id = push();
    system().performEndCall(action(id));
    // 12.1 s passes the 12 s window, so this INVITE rings.
    timers->advance(12.1);
    callId = ringIn();
    provider->complete(true);
    system().performEndCall(action(callId));
    EXPECT_FALSE(phone->call());
    id = push();
    system().performEndCall(action(id));
    EXPECT_TRUE(phone->declinedUntil());
    // A push for another call clears the window at once.
    push("p2");
    EXPECT_FALSE(phone->declinedUntil());
}

TEST_F(PhoneWithBridge, AFailedDeclineIsTriedOnceMoreASecondLater)
{
    startReady();
    // The decline is refused with 500.
    scripted.answer("DELETE", "calls/incoming/p1", Reply::withStatus(500));
    const QUuid id = push();
    system().performEndCall(action(id));
    ASSERT_TRUE(scripted.waitForAnswers("DELETE", "calls/incoming/p1", 1));
    settle();
    // 0.9 s brings no retry and 0.1 s more brings the one retry. Five more seconds bring nothing,
    // since the second failure is not retried.
    timers->advance(0.9);
    settle();
    EXPECT_EQ(declines(), 1);
    timers->advance(0.1);
    ASSERT_TRUE(scripted.waitForAnswers("DELETE", "calls/incoming/p1", 2));
    timers->advance(5);
    settle();
    EXPECT_EQ(declines(), 2) << "a second failure is silent";
}

TEST_F(PhoneWithBridge, TheSystemGivingUpResettingOrRefusingDropsThePushedCall)
{
    startReady();
    const struct {
        const char* name;
        std::function<void(const QUuid&)> drop;
        std::optional<SystemCallEndReason> reported;
        int declines;
    } cases[] = {
        {"answer timed out",
            [this](const QUuid& id) {
                const std::shared_ptr<FakeSystemCallAction> answer = action(id);
                system().performAnswerCall(answer);
                system().timedOutPerformingAction(answer, corvane::SystemCallActionKind::answer);
                EXPECT_EQ(answer->outcome, Outcome::open) << "the system has given up on it";
            },
            SystemCallEndReason::failed, 0},
        {"provider reset", [this](const QUuid&) { system().providerDidReset(); }, std::nullopt, 0},
        {"ring report refused", [this](const QUuid&) { provider->complete(false); }, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int declined = declines();
        // Only the refused-ring case leaves the report pending, so that its complete(false)
        // answers it.
        const QUuid id = push("p1", std::string(c.name) != "ring report refused");
        c.drop(id);
        settle();
        EXPECT_FALSE(phone->pendingCall());
        EXPECT_FALSE(phone->call());
        EXPECT_FALSE(phone->systemID());
        // Compares whether the last log line is an ended-as-failed report with whether the case
        // expects one.
        EXPECT_EQ(provider->log.last() == ended(id, SystemCallEndReason::failed), c.reported.has_value());
        ASSERT_TRUE(scripted.waitForAnswers("DELETE", "calls/incoming/p1", declined + c.declines));
        EXPECT_EQ(declines() - declined, c.declines);
    }
}

TEST_F(PhoneWithBridge, ACallPlacedThroughTheSystem)
{
    startReady();
    phone->dial("5550101", "Pat Lee");
    settle();
    ASSERT_TRUE(phone->call());
    const QUuid id = phone->call()->id;
    // Dialling with the bridge logs a system start with the number, and places nothing until the
    // system's start action comes.
    EXPECT_EQ(provider->log.last(), "start " + FakeCallProvider::idText(id) + " 5550101");
    EXPECT_FALSE(phone->current()) << "placed by the system's start action";
    provider->complete(true);

    const std::shared_ptr<FakeSystemCallAction> start = action(id);
    system().performStartCall(start);
    EXPECT_EQ(start->outcome, Outcome::fulfilled);
    ASSERT_TRUE(phone->current());
    // The log after the start line shows the system given the call's details and then told it is
    // connecting.
    EXPECT_EQ(provider->log.mid(1),
        (QStringList {
            "updated " + FakeCallProvider::idText(id), "connecting " + FakeCallProvider::idText(id)}));
    EXPECT_EQ(phone->current()->callOptions()->destinationNumber, "5550101");
    EXPECT_EQ(phone->current()->callInfo()->callId, id);

    phone->current()->updateCallState(halyard::CallState::ACTIVE());
    settle();
    EXPECT_EQ(provider->log.last(), "connected " + FakeCallProvider::idText(id));

    // Mute and digits go through the system.
    phone->toggleMute();
    // Mute is asked of the system with 1 for on; the phone's flag changes only on the system's
    // set-muted action.
    EXPECT_EQ(provider->log.last(), "mute " + FakeCallProvider::idText(id) + " 1");
    provider->complete(true);
    EXPECT_FALSE(phone->call()->muted) << "until the system's action comes";
    system().performSetMuted(action(id), true);
    EXPECT_TRUE(phone->call()->muted);

    phone->hangUp();
    // Hanging up goes the same way: the system is asked to end, and the call clears only on its
    // end action.
    EXPECT_EQ(provider->log.last(), "end " + FakeCallProvider::idText(id));
    provider->complete(true);
    system().performEndCall(action(id));
    EXPECT_FALSE(phone->call());
    EXPECT_FALSE(phone->systemID());

    // A start the system refuses leaves the note.
    phone->dial("5550101", "Pat Lee");
    settle();
    provider->complete(false);
    settle();
    EXPECT_FALSE(phone->call());
    EXPECT_EQ(phone->note(), Phone::callNotPlacedText);
}

TEST_F(PhoneWithBridge, AnInviteWithoutAPushIsReportedAndAnsweredAtOnceInTheConsolesWindow)
{
    startReady();
    // With a call expected to be answered, an INVITE without a push is reported under its own call
    // id and not notified on the desktop. Once the report is taken, the phone asks the system to
    // answer.
    phone->expectAnsweredCall();
    const QUuid callId = ringIn("Pat Lee", "201");
    EXPECT_EQ(phone->systemID(), callId);
    EXPECT_EQ(provider->log.last(), "incoming " + FakeCallProvider::idText(callId));
    EXPECT_TRUE(notifier->delivered().isEmpty()) << "the system shows it";
    provider->complete(true);
    settle();
    EXPECT_EQ(provider->log.last(), "answer " + FakeCallProvider::idText(callId));
    provider->complete(true);

    // A report the system refuses ends the call.
    phone->current()->hangup();
    ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
    ringIn();
    // A refused ring report ends the call.
    provider->complete(false);
    settle();
    EXPECT_FALSE(phone->call());
}

TEST_F(PhoneWithBridge, ThePhoneSleepsWhenIdleInTheBackgroundAndAPushWakesIt)
{
    startReady();
    windows->active = false;
    // In the background a push reconnects the line, which may be stale.
    qsizetype logins = gateway.requestsFromClients("login").size();
    // Even with the line ready, a push in the background makes it log in again.
    push();
    ASSERT_TRUE(waitFor([this, logins]() {
        return gateway.requestsFromClients("login").size() > logins && phone->status() == Status::ready();
    }));
    // The reset drops the pushed call, and the idle phone in the background sleeps and reports
    // off.
    system().providerDidReset();
    settle();
    EXPECT_TRUE(phone->asleep());
    EXPECT_EQ(shortPresences().last(), "off");

    // Asleep, a line that gets ready again is reported off.
    phone->client()->disconnect();
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::connecting(); }));
    logins = gateway.requestsFromClients("login").size();
    // Moves time by the close-retry delay so the lost line reconnects.
    timers->advance(Phone::retryAfterClose.count());
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::ready(); }));
    settle();
    EXPECT_EQ(shortPresences().last(), "off");
    EXPECT_TRUE(phone->asleep());

    // A new push wakes the phone.
    push("p2");
    EXPECT_FALSE(phone->asleep());
}

TEST_F(PhoneWithBridge, ThePushTokenIsRegisteredWithTheServerAndWithdrawnWhenTheSystemDropsIt)
{
    scripted.answer("PUT", "devices/dev-1/push", Reply::withStatus(204));
    scripted.answer("DELETE", "devices/dev-1/push", Reply::withStatus(204));
    startReady();
    // The VoIP token becomes lowercase hex and is sent with a PUT. It counts as sent once the
    // server answers.
    bridge->didUpdatePushCredentials(QByteArray::fromHex("00ab7f"), PushType::voip);
    EXPECT_EQ(phone->pushToken(), "00ab7f");
    ASSERT_TRUE(scripted.waitForAnswers("PUT", "devices/dev-1/push", 1));
    const QJsonObject body
        = QJsonDocument::fromJson(*scripted.transport().requestsTo("PUT", "devices/dev-1/push").first().body)
              .object();
    EXPECT_EQ(body, (QJsonObject {{"token", "00ab7f"}, {"environment", "production"}}));
    settle();
    EXPECT_EQ(phone->pushTokenSent(), "00ab7f");

    // A credential of another push type leaves the token alone.
    bridge->didUpdatePushCredentials(QByteArray::fromHex("01"), PushType::other);
    EXPECT_EQ(phone->pushToken(), "00ab7f") << "only the VoIP token counts";
    // Invalidating the VoIP token withdraws it with a DELETE and clears the sent token.
    bridge->didInvalidatePushToken(PushType::voip);
    ASSERT_TRUE(scripted.waitForAnswers("DELETE", "devices/dev-1/push", 1));
    settle();
    EXPECT_FALSE(phone->pushTokenSent());
}

TEST(SystemCallsWithoutAPhone, StartAndAnswerFailTheRestIsFulfilledAndAPushIsBusy)
{
    auto fakeProvider = std::make_unique<FakeCallProvider>();
    FakeCallProvider* provider = fakeProvider.get();
    auto fakeRegistry = std::make_unique<FakePushRegistry>();
    FakePushRegistry* registry = fakeRegistry.get();
    const std::shared_ptr<SystemCalls> bridge
        = SystemCalls::create(std::move(fakeProvider), std::move(fakeRegistry));
    // Real time is used here, since no fixture timers exist.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(60);
    const QUuid id = QUuid::createUuid();

    const auto start = FakeSystemCallAction::make(id, later);
    bridge->performStartCall(start);
    const auto answer = FakeSystemCallAction::make(id, later);
    bridge->performAnswerCall(answer);
    const auto end = FakeSystemCallAction::make(id, later);
    bridge->performEndCall(end);
    const auto mute = FakeSystemCallAction::make(id, later);
    bridge->performSetMuted(mute, true);
    const auto digits = FakeSystemCallAction::make(id, later);
    bridge->performPlayDTMF(digits, "12#");
    // With no phone, start and answer fail, while end, mute and digits are fulfilled.
    EXPECT_EQ(start->outcome, Outcome::failed);
    EXPECT_EQ(answer->outcome, Outcome::failed);
    EXPECT_EQ(end->outcome, Outcome::fulfilled);
    EXPECT_EQ(mute->outcome, Outcome::fulfilled);
    EXPECT_EQ(digits->outcome, Outcome::fulfilled);

    EXPECT_TRUE(registry->deliver(pushOf("p1")));
    ASSERT_EQ(provider->log.size(), 1);
    provider->complete(true);
    // No fixture settle exists here, so the event loop runs directly to deliver the end.
    QCoreApplication::processEvents();
    EXPECT_TRUE(provider->log.last().startsWith("ended ")) << "rung and ended as unanswered";
}

TEST_F(PhoneWithBridge, APushToAPhoneThatIsNotWantedRunsTheStarterAndIsDroppedWhenItDoesNotStart)
{
    int starts = 0;
    // The starter is run for a push to a phone not wanted, and this one starts nothing. The push
    // then ends as failed.
    phone->setStarter([&starts]() -> QCoro::Task<> {
        ++starts;
        co_return;
    });
    const QUuid id = push();
    settle();
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(phone->pendingCall());
    EXPECT_EQ(provider->log.last(), ended(id, SystemCallEndReason::failed));

    // A starter that starts the phone keeps the call.
    phone->setStarter([this]() -> QCoro::Task<> {
        phone->start(QStringLiteral("Alex Morgan"), scripted.client);
        co_return;
    });
    push();
    settle();
    EXPECT_EQ(phone->pendingCall(), "p1");
    EXPECT_TRUE(phone->wanted());
}

TEST_F(PhoneWithBridge, AnIdTheIncomingCallRecordRefusesIsNeverSentEvenWhenHandedStraightToThePhone)
{
    startReady();
    // The bridge hands such an id on as none; the phone, given one all the same, rings it and learns
    // from the server client, which asks nobody, that it can't be a call.
    const Pushed rung = phone->pushed(QStringLiteral("p 1"));
    ASSERT_EQ(rung.kind, Pushed::Kind::ring);
    EXPECT_EQ(phone->pendingCall(), "p 1");
    EXPECT_TRUE(provider->log.isEmpty()) << "nothing ends it before the system could hear of it";
    settle();
    EXPECT_FALSE(phone->pendingCall());
    EXPECT_EQ(provider->log, QStringList {ended(rung.id, SystemCallEndReason::unanswered)});

    // Ended from the system before its INVITE: the decline is dropped, and no retry follows.
    const Pushed declined = phone->pushed(QString(65, u'd'));
    ASSERT_EQ(declined.kind, Pushed::Kind::ring);
    system().performEndCall(action(declined.id));
    EXPECT_FALSE(phone->pendingCall());
    EXPECT_TRUE(phone->declinedUntil());
    settle();
    // 2 s passes the 1 s decline retry, yet no request follows.
    timers->advance(2);
    settle();

    for (const kit::HTTPRequest& request : scripted.transport().requests())
        EXPECT_FALSE(request.url.path().contains("calls/incoming")) << request.url.toString().toStdString();
}

TEST_F(PhoneWithBridge, APushInFrontFindsAReadyLineAwakeAndTheWatchReportsItReadyOnceJustPastFourSeconds)
{
    startReady();
    const int tokens = scripted.sent("POST", "devices/dev-1/voice-token");
    const auto readyCount = [this]() { return shortPresences().count("ready"); };
    const qsizetype before = readyCount();
    // Found ready in front, the line is reported ready at once, and no new connect is made.
    push();
    ASSERT_TRUE(waitFor([&readyCount, before]() { return readyCount() == before + 1; }))
        << "the push finds the line ready in front: the server hears it at once";
    EXPECT_EQ(scripted.sent("POST", "devices/dev-1/voice-token"), tokens) << "no reconnection";

    // The watch saw the line ready on its first pass; it says so once, on the pass past 4 s.
    pollFor(4.0);
    EXPECT_EQ(readyCount(), before + 1) << "not at exactly 4 s";
    pollFor(0.5);
    ASSERT_TRUE(waitFor([&readyCount, before]() { return readyCount() == before + 2; }));

    // Leaving ready and coming back: the line's own report, and none more from the watch.
    phone->client()->disconnect();
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::connecting(); }));
    timers->advance(Phone::retryAfterClose.count());
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::ready(); }));
    ASSERT_TRUE(waitFor([&readyCount, before]() { return readyCount() == before + 3; }));
    pollFor(6.0);
    EXPECT_EQ(readyCount(), before + 3);
    EXPECT_EQ(phone->pendingCall(), "p1");

    // A push that finds the line connecting in front leaves it to connect.
    system().providerDidReset();
    phone->client()->disconnect();
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::connecting(); }));
    const int connects = scripted.sent("POST", "devices/dev-1/voice-token");
    const qsizetype readyNow = readyCount();
    push("p2");
    settle();
    // A push that finds the line connecting adds no connect and no ready report.
    EXPECT_EQ(phone->status(), Status::connecting());
    EXPECT_EQ(scripted.sent("POST", "devices/dev-1/voice-token"), connects);
    EXPECT_EQ(readyCount(), readyNow);
}

TEST_F(PhoneWithBridge, ServerErrorsDoNotStopTheWatchAndACallAnsweredElsewhereFailsTheWaitingAnswer)
{
    startReady();
    // Polls answered with 500 do not end the watch.
    scripted.answer("GET", "calls/incoming/p1", Reply::withStatus(500));
    const QUuid id = push();
    pollFor(2.0);
    // 2.0 s is four steps, plus the first poll: 5.
    EXPECT_EQ(polls(), 5);
    EXPECT_EQ(phone->pendingCall(), "p1");

    const std::shared_ptr<FakeSystemCallAction> answer = action(id);
    system().performAnswerCall(answer);
    EXPECT_EQ(answer->outcome, Outcome::open);
    // The server then says answered: the open answer fails and the call ends answered elsewhere.
    serverSays("p1", incomingBody("p1", "answered"));
    pollFor(0.5);
    EXPECT_EQ(answer->outcome, Outcome::failed);
    EXPECT_EQ(provider->log.last(), ended(id, SystemCallEndReason::answeredElsewhere));
    EXPECT_FALSE(phone->call());
    EXPECT_FALSE(phone->systemID());
}

TEST_F(PhoneWithBridge, AnInviteWithoutACallerBindsThePushedCallAndKeepsTheCallerTheWatchLearnt)
{
    startReady();
    serverSays("p1", incomingBody("p1", "ringing", {{"name", "Pat Lee"}, {"number", "5550101"}}));
    const QUuid id = push();
    ASSERT_TRUE(waitFor([this]() { return phone->call() && phone->call()->name == "Pat Lee"; }));
    const QStringList reports = provider->log;

    // An INVITE without caller details binds to the pushed call, keeping the name and number the
    // watch learnt.
    const QUuid callId = ringIn("", "");
    EXPECT_FALSE(phone->pendingCall());
    EXPECT_EQ(phone->call(),
        (CallInfo {callId, true, "Pat Lee", "5550101", CallInfo::State::ringing, false, std::nullopt}));
    EXPECT_EQ(provider->log, reports) << "nothing new to tell the system";
    EXPECT_EQ(phone->systemID(), id) << "the system knows it by the push's id";

    const int before = polls();
    // Three seconds pass 1.5 s polling twice over, yet no poll: binding stopped the watch.
    timers->advance(3);
    settle();
    EXPECT_EQ(polls(), before) << "the watch ended with the binding";
}

TEST_F(PhoneWithBridge, TheSystemsActionsOnARingingCallAndAnAnswerTheEngineCantMake)
{
    startReady();
    QUuid callId = ringIn();
    provider->complete(true);
    settle();

    const std::shared_ptr<FakeSystemCallAction> stranger = action(QUuid::createUuid());
    // An answer for an unknown id fails, and so does a start for an incoming call; the call keeps
    // ringing.
    system().performAnswerCall(stranger);
    EXPECT_EQ(stranger->outcome, Outcome::failed);
    const std::shared_ptr<FakeSystemCallAction> start = action(callId);
    system().performStartCall(start);
    EXPECT_EQ(start->outcome, Outcome::failed) << "an incoming call is not placed";
    EXPECT_EQ(phone->call()->state, CallInfo::State::ringing);

    const std::shared_ptr<FakeSystemCallAction> answer = action(callId);
    system().performAnswerCall(answer);
    EXPECT_EQ(phone->call()->state, CallInfo::State::connecting);
    ASSERT_TRUE(waitFor([&answer]() { return answer->isComplete(); }));
    EXPECT_EQ(answer->outcome, Outcome::fulfilled);
    ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::active; }));
    const std::shared_ptr<FakeSystemCallAction> again = action(callId);
    // A second answer fails once the call is active.
    system().performAnswerCall(again);
    EXPECT_EQ(again->outcome, Outcome::failed) << "no longer ringing";

    // Digits and the call audio as the system hands them over.
    const std::shared_ptr<FakeSystemCallAction> digits = action(callId);
    // Digits are fulfilled at once and go to the gateway as an info request with a dtmf parameter.
    system().performPlayDTMF(digits, "4#");
    EXPECT_EQ(digits->outcome, Outcome::fulfilled);
    ASSERT_TRUE(waitFor([this]() { return !gateway.requestsFromClients("zuzida_rtc.info").isEmpty(); }));
    EXPECT_EQ(gateway.requestsFromClients("zuzida_rtc.info").last()["params"].toObject()["dtmf"], "4#");
    // The system's audio session switches the phone's audio and the engine's audio on and off
    // together.
    system().didActivateAudioSession();
    EXPECT_TRUE(phone->audioOn());
    EXPECT_TRUE(engine->session->isAudioEnabled());
    system().didDeactivateAudioSession();
    EXPECT_FALSE(phone->audioOn());
    EXPECT_FALSE(engine->session->isAudioEnabled());

    system().performEndCall(action(callId));
    ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));

    // An answer the voice engine can't make fails the action and ends the call.
    engine->onConnectionCreated = [](halyard::test::FakePeerConnection& connection) {
        connection.answerError = halyard::RTCError {"Engine", 3, "no answer"};
    };
    callId = ringIn();
    provider->complete(true);
    settle();
    const qsizetype byes = gateway.requestsFromClients("zuzida_rtc.bye").size();
    const std::shared_ptr<FakeSystemCallAction> failing = action(callId);
    // That failure fails the system's answer, ends the call, clears its system id and sends the
    // gateway a bye.
    system().performAnswerCall(failing);
    ASSERT_TRUE(waitFor([&failing]() { return failing->isComplete(); }));
    EXPECT_EQ(failing->outcome, Outcome::failed);
    ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
    EXPECT_FALSE(phone->systemID());
    ASSERT_TRUE(
        waitFor([this, byes]() { return gateway.requestsFromClients("zuzida_rtc.bye").size() > byes; }));
}

TEST_F(PhoneWithBridge, AStartTheVoiceClientCantPlaceClearsTheCallWithANote)
{
    startReady();
    phone->dial("5550101", "Pat Lee");
    settle();
    const QUuid id = phone->call()->id;
    provider->complete(true);

    const std::shared_ptr<FakeSystemCallAction> stranger = action(QUuid::createUuid());
    // A start for an id the phone does not know fails and creates no engine call.
    system().performStartCall(stranger);
    EXPECT_EQ(stranger->outcome, Outcome::failed);
    EXPECT_FALSE(phone->current());

    // The line is lost before the system's start action comes.
    phone->client()->disconnect();
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::connecting(); }));
    const std::shared_ptr<FakeSystemCallAction> start = action(id);
    // The line is lost, so the start fails, the call clears and the note says it was not placed.
    system().performStartCall(start);
    EXPECT_EQ(start->outcome, Outcome::failed);
    EXPECT_FALSE(phone->call());
    EXPECT_FALSE(phone->current());
    EXPECT_FALSE(phone->systemID());
    EXPECT_EQ(phone->note(), Phone::callNotPlacedText);
}
