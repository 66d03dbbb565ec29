// The server client against corvane-sim: every operation over real HTTP on 127.0.0.1, and the office's
// state after each.
#include "Office.h"
#include "OfficeApi.h"
#include "PbxServer.h"
#include "VoiceTokenBook.h"

#include "kit/CorvaneClient.h"
#include "kit/MemoryTokenStore.h"
#include "kit/NetworkTransport.h"
#include "support/FileBytes.h"
#include "support/QtPrinters.h"
#include "support/RecordTesting.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using kit::CallStatus;
using kit::ConsoleAction;
using kit::CorvaneError;
using support::run;
using support::thrown;

namespace {

// Each test gets a fresh office, voice-token book and server, plus one client already enrolled
// over HTTP. Every test therefore starts from the office's seeded state with a known device id.
class OfficeOverHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        OfficeApi::install(pbx, office, voiceTokens);
        // A fatal failure in SetUp skips the test body, so no test runs against a server that
        // failed to bind.
        ASSERT_TRUE(pbx.listen());
        // The client uses real HTTP, keeps its tokens in memory only, and takes the current UTC
        // time as its clock, so token lifetimes run in real time.
        client = std::make_unique<kit::CorvaneClient>(std::make_unique<kit::NetworkTransport>(),
            std::make_unique<kit::MemoryTokenStore>(), &QDateTime::currentDateTimeUtc);
        // The link pairs the server's base URL with a fresh enrolment code. PbxServerTest shows
        // that such a code is accepted only once.
        const kit::EnrollmentLink link {pbx.url().toString(), pbx.issueEnrollmentCode()};
        // run waits for the task and yields its result, so enrolment has finished before any test
        // body starts.
        run(client->enroll(link, kit::DeviceKind::macos, QStringLiteral("Test desk"), QStringLiteral("1.0"),
            QStringLiteral("Desktop PC")));
        deviceId = client->currentLink()->deviceID;
    }

    // Returns a pointer into calls, or null when no call has that id. Callers here read through it
    // in the same statement as office.console(), while that temporary console still exists.
    const kit::Console::Call* onConsole(const QList<kit::Console::Call>& calls, const QString& id) const
    {
        for (const kit::Console::Call& call : calls) {
            if (call.id == id)
                return &call;
        }
        return nullptr;
    }

    // Declared before pbx because members are built in declaration order and pbx is built with
    // this book.
    VoiceTokenBook voiceTokens;
    Office office;
    PbxServer pbx {voiceTokens};
    // Created in SetUp, after the routes are installed and the server is listening.
    std::unique_ptr<kit::CorvaneClient> client;
    QString deviceId;
};

} // namespace

// Checks the profile, a voice token and each device registration, reading the office's device
// record after every call. That record is keyed by the id the server gave at enrolment.
TEST_F(OfficeOverHttp, ProfileVoiceAndDeviceRegistrations)
{
    const kit::Me me = run(client->me());
    EXPECT_EQ(me.extension.number, QStringLiteral("200"));
    EXPECT_EQ(me.device.id, deviceId);
    EXPECT_EQ(me.device.label, QStringLiteral("Test desk"));
    EXPECT_EQ(me.console, true);

    // The token must be one that was issued into the book the server shares, for the same SIP
    // user.
    const kit::VoiceToken token = run(client->voiceToken());
    ASSERT_TRUE(voiceTokens.check(token.token));
    EXPECT_EQ(voiceTokens.check(token.token)->sipUser, token.sipUser);

    // A null model leaves the stored model unset. Presence also turns on the phone flag on the
    // console's entry for the user.
    run(client->setPresence(true, QStringLiteral("1.0"), std::nullopt));
    EXPECT_TRUE(office.device(deviceId)->phoneReady);
    EXPECT_EQ(office.device(deviceId)->model, std::nullopt);
    EXPECT_TRUE(office.console().mine.hasPhone);
    run(client->setPresence(false));
    EXPECT_FALSE(office.device(deviceId)->phoneReady);

    // A true flag is stored as the sandbox environment, and false as production (see the alert
    // push below).
    run(client->registerPush(QStringLiteral("voip"), true));
    EXPECT_EQ(office.device(deviceId)->pushToken, QStringLiteral("voip"));
    EXPECT_EQ(office.device(deviceId)->pushEnvironment, QStringLiteral("sandbox"));
    run(client->unregisterPush());
    EXPECT_EQ(office.device(deviceId)->pushToken, std::nullopt);

    // The office takes this 32-byte key. In OfficeTest a 5-byte key is refused with 422.
    const QByteArray key(32, '\xfb');
    run(client->registerAlertPush(QStringLiteral("alerts"), false, key));
    EXPECT_EQ(office.device(deviceId)->alertKey, key);
    EXPECT_EQ(office.device(deviceId)->alertPushEnvironment, QStringLiteral("production"));
    run(client->unregisterAlertPush());
    EXPECT_EQ(office.device(deviceId)->alertPushToken, std::nullopt);
}

TEST_F(OfficeOverHttp, AlertsAndIncomingCalls)
{
    // The seeded office has three alerts, two of them unseen. Marking them seen zeroes the count,
    // and deleting a2 leaves two.
    EXPECT_EQ(run(client->alerts()), office.alerts());
    EXPECT_EQ(run(client->alerts()).unseen, 2);
    run(client->markAlertsSeen());
    EXPECT_EQ(office.alerts().unseen, 0);
    run(client->deleteAlert(QStringLiteral("a2")));
    EXPECT_EQ(office.alerts().alerts.size(), 2);

    // c1 rings this user. Deleting it ends it for the user only, and an unknown id comes back as a
    // 404 error.
    const kit::IncomingCall ringing = run(client->incomingCall(QStringLiteral("c1")));
    EXPECT_EQ(ringing.phase(), kit::IncomingCall::State::ringing);
    EXPECT_EQ(ringing.from->name, QStringLiteral("Harbour Freight"));
    run(client->deleteIncomingCall(QStringLiteral("c1")));
    EXPECT_EQ(office.incomingCall(QStringLiteral("c1")).phase(), kit::IncomingCall::State::ended);
    EXPECT_EQ(thrown<CorvaneError>(client->incomingCall(QStringLiteral("c99"))).status(), 404);
}

// One call moves from a console answer through hold, a warm transfer that is cancelled and a warm
// transfer that completes. Other calls are then parked, transferred and retrieved from the
// console.
TEST_F(OfficeOverHttp, CallControlFromTheConsoleToATransfer)
{
    EXPECT_EQ(run(client->currentCall()), std::nullopt);
    // The whole error is compared: status, code and the server's message.
    EXPECT_EQ(thrown<CorvaneError>(client->hold()),
        CorvaneError::server(409, QStringLiteral("no_call"), QStringLiteral("You're not on a call.")));

    EXPECT_EQ(run(client->console()), office.console());
    run(client->consoleAction(ConsoleAction::answer, QStringLiteral("c1")));
    EXPECT_EQ(
        run(client->currentCall()), CallStatus(QStringLiteral("c1"), CallStatus::State::talking, false));

    EXPECT_EQ(run(client->hold()), CallStatus(QStringLiteral("c1"), CallStatus::State::held, true));
    EXPECT_EQ(office.currentCall()->phase(), CallStatus::State::held);
    EXPECT_EQ(run(client->unhold()).phase(), CallStatus::State::talking);

    // 203 doesn't answer, so the client stays consulting with answered false. Cancelling returns
    // to talking, and asking 201 instead gets an answer.
    const CallStatus asking = run(client->transfer(QStringLiteral("203"), true));
    EXPECT_EQ(asking.phase(), CallStatus::State::consulting);
    EXPECT_EQ(asking.transfer, (CallStatus::Transfer {QStringLiteral("203"), false}));
    EXPECT_EQ(run(client->cancelTransfer()).phase(), CallStatus::State::talking);
    EXPECT_EQ(run(client->transfer(QStringLiteral("201"), true)).transfer->answered, true);
    EXPECT_EQ(run(client->completeTransfer()).transfer->target, QStringLiteral("201"));
    EXPECT_EQ(office.currentCall(), std::nullopt);
    EXPECT_EQ(
        onConsole(office.console().talking, QStringLiteral("c1"))->forWhom, QStringLiteral("Blair Chen"));

    // Retrieving c4 frees slot 701, so parking it again lands on 701.
    run(client->consoleAction(ConsoleAction::retrieve, QStringLiteral("c4")));
    const CallStatus parked = run(client->park());
    EXPECT_EQ(parked.slot, QStringLiteral("701"));
    EXPECT_EQ(onConsole(office.console().parked, QStringLiteral("c4"))->slot, QStringLiteral("701"));

    // Parking c3 from the console then takes 702, because 701 is in use again.
    run(client->consoleAction(ConsoleAction::park, QStringLiteral("c3")));
    EXPECT_EQ(onConsole(office.console().parked, QStringLiteral("c3"))->slot, QStringLiteral("702"));
    run(client->consoleAction(ConsoleAction::transfer, QStringLiteral("c2"), QStringLiteral("202")));
    EXPECT_EQ(
        onConsole(office.console().ringing, QStringLiteral("c2"))->forWhom, QStringLiteral("Casey Patel"));

    run(client->consoleAction(ConsoleAction::retrieve, QStringLiteral("c3")));
    // A blind transfer to 600 hands c3 over at once. The user has no call left, and the console
    // shows c3 talking for the Sales queue.
    EXPECT_EQ(run(client->transfer(QStringLiteral("600"), false)).phase(), CallStatus::State::other);
    EXPECT_EQ(run(client->currentCall()), std::nullopt);
    EXPECT_EQ(
        onConsole(office.console().talking, QStringLiteral("c3"))->forWhom, QStringLiteral("Sales queue"));
}

TEST_F(OfficeOverHttp, PhonebookAndVoicemail)
{
    const kit::Phonebook phonebook = run(client->phonebook());
    EXPECT_EQ(phonebook, office.phonebook());
    EXPECT_EQ(phonebook.staff.size(), 5);

    EXPECT_EQ(run(client->voicemail()), office.voicemail());
    // The audio comes back as a file. Its bytes are read back and compared with the office's own
    // copy.
    const std::optional<QByteArray> audio
        = support::fileBytes(run(client->voicemailAudio(QStringLiteral("m1"))).path());
    EXPECT_EQ(audio, office.voicemailAudio(QStringLiteral("m1")));
    EXPECT_TRUE(audio.value_or(QByteArray()).startsWith("RIFF"));

    run(client->setHeard(QStringLiteral("m1"), true));
    EXPECT_EQ(office.voicemail().newCount, 1);

    // Claiming a message in the shared Sales box needs a confirmation. The first try gets 409
    // "confirm", and the repeat with confirmation goes through.
    const CorvaneError ask = thrown<CorvaneError>(client->setClaimed(QStringLiteral("m2"), true, false));
    EXPECT_EQ(ask.status(), 409);
    EXPECT_EQ(ask.code(), QStringLiteral("confirm"));
    EXPECT_TRUE(ask.message().contains(QStringLiteral("Sales")));
    run(client->setClaimed(QStringLiteral("m2"), true, true));
    EXPECT_TRUE(office.voicemail().messages.at(1).claimedByMe);

    // A delete without confirmation is refused the same way, and all four messages remain.
    EXPECT_EQ(thrown<CorvaneError>(client->deleteMessage(QStringLiteral("m2"), false)).code(),
        QStringLiteral("confirm"));
    EXPECT_EQ(office.voicemail().messages.size(), 4);
    run(client->deleteMessage(QStringLiteral("m2"), true));
    EXPECT_EQ(office.voicemail().messages.size(), 3);

    // Blocking works by message id and adds that message's caller number.
    run(client->blockCaller(QStringLiteral("m3")));
    EXPECT_EQ(office.blockedNumbers(), QStringList {QStringLiteral("+15550102")});
}

TEST_F(OfficeOverHttp, RoutesFailAsTheyAreTold)
{
    // The last field counts how many requests fail. With 1, only the next console request fails
    // and the following one succeeds.
    pbx.failures().fail(QStringLiteral("GET"), QStringLiteral("console"),
        {503, R"({"code":"maintenance","detail":"The console is down for maintenance."})", 1});
    EXPECT_EQ(thrown<CorvaneError>(client->console()),
        CorvaneError::server(
            503, QStringLiteral("maintenance"), QStringLiteral("The console is down for maintenance.")));
    EXPECT_NO_THROW(run(client->console()));

    // A body that isn't JSON reaches the client as code "http_500". The office never sees the
    // delete.
    pbx.failures().fail(
        QStringLiteral("DELETE"), QStringLiteral("voicemail/messages/*"), {500, "<html>oops</html>", 1});
    EXPECT_EQ(thrown<CorvaneError>(client->deleteMessage(QStringLiteral("m1"), true)).code(),
        QStringLiteral("http_500"));
    EXPECT_EQ(office.voicemail().messages.size(), 4);

    // No body, and a count of -1. Only one request is made against this rule.
    pbx.failures().fail(QStringLiteral("POST"), QStringLiteral("devices/*/presence"), {403, {}, -1});
    EXPECT_EQ(thrown<CorvaneError>(client->setPresence(true)).status(), 403);
    // The refused presence never reached the office, so the device is either absent or not marked
    // ready.
    EXPECT_FALSE(office.device(deviceId) && office.device(deviceId)->phoneReady);
}

// An id holding "/" or ".." stays one path segment: it names no message, and nothing else is touched.
TEST_F(OfficeOverHttp, IdsCannotReachAnotherEndpoint)
{
    EXPECT_EQ(
        thrown<CorvaneError>(client->deleteMessage(QStringLiteral("../../alerts/a1"), true)).status(), 404);
    EXPECT_EQ(
        thrown<CorvaneError>(client->deleteAlert(QStringLiteral("../voicemail/messages/m1"))).status(), 404);
    // Three alerts and four messages are the seeded counts, so neither request deleted anything.
    EXPECT_EQ(office.alerts().alerts.size(), 3);
    EXPECT_EQ(office.voicemail().messages.size(), 4);
}
