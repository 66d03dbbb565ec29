// Calls that ring in: the console's answer window, the desktop notification while the app is not in
// front, and the busy answer to a second call.
#include "FakeNotificationService.h"
#include "PhoneFixture.h"

#include "Corvane/phone/DesktopNotifier.h"

#include "support/PrivateSessionBus.h"

namespace {

using CallInfo = corvane::Phone::CallInfo;
using corvane::Notice;

TEST_F(PhoneFixture, ACallInTheConsolesAnswerWindowIsAnsweredAtOnce)
{
    startReady();
    const struct {
        double secondsAfterConsoleAnswer;
        bool answeredAtOnce;
    } cases[] = {{0, true}, {7.9, true}, {8.1, false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.secondsAfterConsoleAnswer);
        // The window is reopened for each case, because the previous case's call used it up.
        phone->expectAnsweredCall();
        timers->advance(each.secondsAfterConsoleAnswer);
        const QUuid callId = ringIn();
        if (each.answeredAtOnce) {
            ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::active; }));
            EXPECT_TRUE(notifier->delivered().isEmpty());
        } else {
            settle();
            EXPECT_EQ(phone->call()->state, CallInfo::State::ringing);
            // Only one notice is delivered, because `windows->active` starts out false, so the app
            // counts as not in front.
            EXPECT_EQ(notifier->delivered().size(), 1);
        }
        EXPECT_FALSE(phone->expecting()) << "the window is used up by the next call";
        // The gateway ends the call so the next case starts with no call.
        byeFromGateway(callId);
        ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
        EXPECT_TRUE(notifier->delivered().isEmpty()) << "withdrawn when the call ends";
    }

    // A used-up window answers nothing more.
    phone->expectAnsweredCall();
    // This call uses up the window and is answered, so the second one below rings.
    ringIn();
    phone->hangUp();
    ringIn();
    settle();
    EXPECT_EQ(phone->call()->state, CallInfo::State::ringing);
}

TEST_F(PhoneFixture, ARingingCallIsNotifiedOnlyWhileTheAppIsNotInFront)
{
    startReady();
    windows->active = true;
    // With the app in front, the ringing call brings neither a notice nor a request to come
    // forward.
    QUuid callId = ringIn();
    settle();
    EXPECT_TRUE(notifier->delivered().isEmpty());
    EXPECT_EQ(windows->activations, 0);
    phone->hangUp();

    windows->active = false;
    callId = ringIn();
    // With the app not in front, one notice is delivered and the windows are asked once to come
    // forward.
    ASSERT_EQ(notifier->delivered().size(), 1);
    const Notice notice = notifier->delivered().first();
    EXPECT_EQ(notice.identifier, "incoming-call");
    EXPECT_EQ(notice.title, "Incoming call");
    EXPECT_EQ(notice.body, "Open Corvane to answer.");
    EXPECT_EQ(notice.urgency, Notice::Urgency::critical);
    EXPECT_TRUE(notice.silent) << "the app rings; the notification brings no sound of its own";
    EXPECT_EQ(windows->activations, 1);

    phone->answer();
    EXPECT_TRUE(notifier->delivered().isEmpty()) << "withdrawn once answered";
    EXPECT_EQ(phone->call()->id, callId);
}

TEST_F(PhoneFixture, ASecondCallDuringACallIsTurnedAwayAsBusy)
{
    startReady();
    const QUuid first = ringIn();
    phone->answer();
    ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::active; }));
    // A copy of the call as shown, compared after the second invite to prove that the invite
    // changed nothing.
    const CallInfo shown = *phone->call();

    const QUuid second = QUuid::createUuid();
    ASSERT_TRUE(gateway.sendToClient(VoiceGateway::request(QStringLiteral("zuzida_rtc.invite"),
        {{"callID", idText(second)}, {"sdp", halyard::test::kAudioOffer}, {"caller_id_number", "202"}})));
    ASSERT_TRUE(waitFor([this]() { return !gateway.requestsFromClients("zuzida_rtc.bye").isEmpty(); }));
    const QJsonObject bye = gateway.requestsFromClients("zuzida_rtc.bye").first();
    EXPECT_EQ(bye["params"]["dialogParams"]["callID"], idText(second));
    EXPECT_EQ(bye["params"]["cause"], "USER_BUSY");
    // The busy BYE carries the cause both as a name and as a number.
    EXPECT_EQ(bye["params"]["causeCode"], 17);
    // Lets any handler the second invite started finish before the comparison.
    settle();
    EXPECT_EQ(*phone->call(), shown);
    EXPECT_EQ(phone->current()->callInfo()->callId, first);
    EXPECT_TRUE(notifier->delivered().isEmpty());
}

TEST_F(PhoneFixture, ACallWithoutCallerIdRingsWithoutNameOrNumber)
{
    startReady();
    const QUuid callId = QUuid::createUuid();
    ASSERT_TRUE(gateway.sendToClient(VoiceGateway::request(QStringLiteral("zuzida_rtc.invite"),
        {{"callID", idText(callId)}, {"sdp", halyard::test::kAudioOffer}})));
    ASSERT_TRUE(waitFor([this]() { return phone->call().has_value(); }));
    EXPECT_EQ(
        *phone->call(), (CallInfo {callId, true, {}, {}, CallInfo::State::ringing, false, std::nullopt}));
}

// The same through the desktop's notification service, on a private session bus.
TEST_F(PhoneFixture, TheIncomingCallNotificationOnTheDesktop)
{
    FakeNotificationService service;
    ASSERT_TRUE(service.isRegistered());
    // A named connection, so it can be dropped from the bus at the end of the test.
    const QString connection = QStringLiteral("phone-notifier");
    Phone::Environment desktop = environment();
    desktop.notifier = std::make_shared<corvane::DesktopNotifier>(
        QDBusConnection::connectToBus(support::PrivateSessionBus::ensureRunning(), connection));
    phone = std::make_unique<Phone>(desktop);

    startReady();
    ringIn();
    ASSERT_TRUE(waitFor([&service]() { return service.notified().size() == 1; }));
    const FakeNotificationService::Shown& shown = service.notified().first();
    EXPECT_EQ(shown.appName, "Corvane");
    EXPECT_EQ(shown.summary, "Incoming call");
    EXPECT_EQ(shown.body, "Open Corvane to answer.");
    // This is the desktop notification hint for critical urgency; it corresponds to
    // Notice::Urgency::critical in the fake-notifier test.
    EXPECT_EQ(shown.hints.value("urgency").toInt(), 2);
    EXPECT_EQ(shown.hints.value("suppress-sound").toBool(), true);

    phone->answer();
    ASSERT_TRUE(waitFor([&service]() { return service.closeRequests().size() == 1; }));
    EXPECT_EQ(service.closeRequests().first(), shown.id);
    // The phone and its notifier go before the bus connection they use is dropped.
    phone.reset();
    QDBusConnection::disconnectFromBus(connection);
}

} // namespace
