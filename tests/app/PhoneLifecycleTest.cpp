// Keeping the line: start and stop, the voice token, the one pending reconnect attempt and the presence
// heartbeat, in virtual time.
#include "PhoneFixture.h"

#include <Halyard/gst/GstElementPreload.h>

#include <QWebSocketServer>

namespace {

using Status = corvane::Phone::Status;

class PhoneLifecycle : public PhoneFixture {
protected:
    // Counts voice-token requests the simulated PBX received from any device. The count runs
    // across every phone made within one test, so the loops below compare against a count taken
    // after each makePhone().
    int voiceTokens() const { return sim.pbx.requestCount("POST", "devices/*/voice-token"); }
    // Counts presence reports from any device in the same cumulative way. The presence test reads
    // it as an exact running total, one to five.
    int presenceReports() const { return sim.pbx.requestCount("POST", "devices/*/presence"); }
    // Looks up the office's record for the device that the client's current link names. It can be
    // null until that device is known, so the presence test waits on device() as well as on the
    // report count.
    const Office::Device* device() const { return sim.office.device(sim.client->currentLink()->deviceID); }
    // Waits until the heartbeat's request is answered and it sleeps for its next round.
    bool heartbeatSleeps()
    {
        // The heartbeat counts as asleep only when the earliest pending virtual timer is due 20 s
        // from now, within 1e-6 to absorb floating-point error. Any timer due sooner keeps the
        // wait going.
        return waitFor([this]() { return std::abs(timers->nextDue() - (timers->now() + 20)) < 1e-6; });
    }
    // Moves virtual time on and lets what it started run.
    void advance(double seconds)
    {
        // Settling after the advance lets the work the fired timers queued run before the caller's
        // assertions read counts or status.
        timers->advance(seconds);
        settle();
    }
};

// Each case makes a fresh phone and provokes one failure. It checks the status shown and that
// exactly one voice-token request went out. It then pins the retry to its delay: nothing at
// retryAfter - 0.1 s, and one more request and a ready line after the last 0.1 s. For "no voice"
// that is 119.9 s, then 0.1 s.
TEST_F(PhoneLifecycle, EachFailureShowsItsTextAndTriesAgainAfterItsDelay)
{
    // Arms a refusal of the voice-token request and then starts the phone. The retry checked below
    // succeeds, so the refusal does not outlast the first request.
    const auto refuseVoiceToken = [this](int status, const QByteArray& body) {
        return [this, status, body]() {
            sim.pbx.failures().fail("POST", "devices/*/voice-token", {status, body, 1});
            phone->start(QStringLiteral("Alex Morgan"), sim.client);
        };
    };
    const struct {
        const char* what;
        std::function<void()> provoke;
        Status status;
        double retryAfter;
    } cases[] = {
        {"no voice",
            refuseVoiceToken(403, R"({"code":"no_voice","detail":"Calling is off for this extension."})"),
            Status::failed("Calling is off for this extension."), 120},
        {"server refusal", refuseVoiceToken(503, R"({"code":"busy","detail":"The server is busy."})"),
            Status::failed("The server is busy."), 15},
        {"bad reply", refuseVoiceToken(200, "[]"), Status::failed(kit::CorvaneError::badReply().message()),
            15},
        {"client failure",
            [this]() {
                // startReady() itself sends the one counted token request, so the gateway's error
                // is the only failure. The retry that follows makes the second request.
                startReady();
                // The gateway answers with an error reply carrying its own message, but the
                // expected status is the phone's generic not-connecting text, not that message.
                gateway.sendToClient(VoiceGateway::errorReply("x", -32000, "Gateway trouble"));
            },
            Status::failed(Phone::notConnectingText), 15},
        {"lost connection",
            [this]() {
                startReady();
                // A dropped connection shows as connecting rather than failed, and its retry comes
                // sooner, after 8 s.
                gateway.dropConnections();
            },
            Status::connecting(), 8},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        // A fresh phone per case leaves no pending retry from the previous case to fire during
        // this one's time steps.
        makePhone();
        const int before = voiceTokens();
        each.provoke();
        ASSERT_TRUE(waitFor([this, &each]() { return phone->status() == each.status; }));
        const int asked = voiceTokens();
        EXPECT_EQ(asked, before + 1);
        advance(each.retryAfter - 0.1);
        EXPECT_EQ(voiceTokens(), asked);
        advance(0.1);
        ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::ready(); }));
        EXPECT_EQ(voiceTokens(), asked + 1);
    }
}

TEST_F(PhoneLifecycle, TheEngineLoadsTheCallsPluginsOnlyOnceTheLineIsFirstReady)
{
    // The window's start-up and first connect start threads and load plug-ins of their own, and the
    // engine's loading would hold them up: it waits for the line, before which no call can start.
    EXPECT_TRUE(halyard::preloadHeld()) << "held from the phone's making";
    // The first connect is refused so the hold can be checked through a failed attempt as well as
    // a successful one.
    sim.pbx.failures().fail("POST", "devices/*/voice-token", {503, R"({"code":"busy","detail":"Busy."})", 1});
    phone->start(QStringLiteral("Alex Morgan"), sim.client);
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::failed(QStringLiteral("Busy.")); }));
    EXPECT_TRUE(halyard::preloadHeld()) << "a failed connect is no ready line";
    // 15 s is the server-refusal retry delay; that retry succeeds and makes the line ready for the
    // first time.
    advance(15);
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::ready(); }));
    EXPECT_FALSE(halyard::preloadHeld());
    // Later losses of the line hold nothing back.
    gateway.dropConnections();
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::connecting(); }));
    EXPECT_FALSE(halyard::preloadHeld());

    // A phone that goes before its line was ever ready lets the loading go with it.
    makePhone();
    EXPECT_TRUE(halyard::preloadHeld());
    // Destroying the phone before its line was ever ready must release the hold itself.
    phone.reset();
    EXPECT_FALSE(halyard::preloadHeld());
}

TEST_F(PhoneLifecycle, AnUnreachableServerAndAnUnlinkedDevice)
{
    phone->start(QStringLiteral("Alex Morgan"), unreachableClient());
    // The wait accepts any problem status so it ends as soon as the failure is known; the exact
    // text is checked next.
    ASSERT_TRUE(waitFor([this]() { return phone->status().kind == Status::Case::problem; }));
    EXPECT_EQ(phone->status(), Status::failed("Can't reach the server."));

    // The server no longer knows this device: every token refresh is refused.
    makePhone();
    // The second phone talks to a scripted server that refuses both the voice token and the auth
    // refresh with 401.
    scripted.answer("POST", "devices/dev-1/voice-token", Reply::withStatus(401));
    scripted.answer("POST", "auth/token/refresh", Reply::withStatus(401));
    phone->start(QStringLiteral("Alex Morgan"), scripted.client);
    // The phone must try a refresh before giving up, so the wait is for that refresh request to be
    // answered.
    ASSERT_TRUE(scripted.waitForAnswers("POST", "auth/token/refresh", 1));
    // Off, not failed: a refused device ends the line rather than showing a retryable failure.
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::off(); }));
    const int asked = scripted.sent("POST", "devices/dev-1/voice-token");
    // 300 s is longer than any retry delay these tests show (8, 15, 20 and 120 s), so no request
    // within it means none is pending.
    advance(300);
    EXPECT_EQ(scripted.sent("POST", "devices/dev-1/voice-token"), asked) << "no further attempt";
    EXPECT_EQ(phone->status(), Status::off());
}

TEST_F(PhoneLifecycle, AConnectThatNeverGetsReadyIsTriedAgainAfterTwentySeconds)
{
    // A gateway that takes the connection and never answers the login.
    QWebSocketServer silent(QStringLiteral("silent"), QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Phone::Environment quiet = environment();
    // Points the phone at the silent local port with no ICE servers, and makes that phone in place
    // of the fixture's.
    quiet.server = halyard::TxServerConfiguration(
        QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(silent.serverPort())), QList<halyard::IceServer> {});
    phone = std::make_unique<Phone>(quiet);

    phone->start(QStringLiteral("Alex Morgan"), sim.client);
    // Waits for both the token request and the open socket, so the 20 s that follow run from an
    // accepted connection whose login is never answered.
    ASSERT_TRUE(waitFor([this]() { return voiceTokens() == 1 && phone->client()->isConnected(); }));
    // 19.9 s, then 0.1 s, place the second attempt at the 20 s mark.
    advance(19.9);
    EXPECT_EQ(voiceTokens(), 1);
    advance(0.1);
    ASSERT_TRUE(waitFor([this]() { return voiceTokens() == 2; }));
    EXPECT_EQ(phone->status(), Status::connecting());
}

TEST_F(PhoneLifecycle, NoRetryActsOnceTheLineIsReadyOrWhileACallIsUnderWay)
{
    startReady();
    // 60 s passes both the 8 s and 15 s retry delays, so one request means becoming ready
    // cancelled whatever was pending.
    advance(60);
    EXPECT_EQ(voiceTokens(), 1) << "ready cancels the pending attempt";

    ringIn();
    // With a ringing call current, the dropped line's 8 s retry must not fire.
    gateway.dropConnections();
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::connecting(); }));
    advance(8);
    EXPECT_EQ(voiceTokens(), 1) << "not while a call is current";
}

TEST_F(PhoneLifecycle, PresenceSaysOffThenFollowsTheLineEveryTwentySeconds)
{
    phone->start(QStringLiteral("Alex Morgan"), sim.client);
    // The first report can arrive before the device record exists, so both are awaited.
    ASSERT_TRUE(waitFor([this]() { return presenceReports() >= 1 && device(); }));
    EXPECT_FALSE(device()->phoneReady) << "the first report goes out while connecting";
    // The first report carries the app's version and the machine's model along with the ready
    // flag.
    EXPECT_EQ(device()->appVersion, "1.4 (27)");
    EXPECT_EQ(device()->model, "Desktop PC");
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::ready() && presenceReports() == 2; }));
    EXPECT_TRUE(device()->phoneReady) << "the line's ready report";

    // The next report is due 20 s after the ready report is answered: nothing at 19.9 s, the third
    // at 20 s.
    ASSERT_TRUE(heartbeatSleeps());
    advance(19.9);
    EXPECT_EQ(presenceReports(), 2);
    advance(0.1);
    ASSERT_TRUE(waitFor([this]() { return presenceReports() == 3; }));
    EXPECT_TRUE(device()->phoneReady);
    ASSERT_TRUE(heartbeatSleeps());
    // A second full period brings the fourth report, so the heartbeat repeats rather than firing
    // once.
    advance(20);
    ASSERT_TRUE(waitFor([this]() { return presenceReports() == 4; }));

    // stop() sends one final report, the fifth, with phoneReady false. 100 s, five periods, then
    // bring nothing more.
    phone->stop();
    ASSERT_TRUE(waitFor([this]() { return presenceReports() == 5; }));
    EXPECT_FALSE(device()->phoneReady);
    advance(100);
    EXPECT_EQ(presenceReports(), 5) << "the heartbeat ended with stop()";
}

TEST_F(PhoneLifecycle, ASecondStartOnlyReplacesTheNameAndTheClient)
{
    // Scripted tokens are available, so a reconnect through the second client would show in
    // scripted.sent.
    scriptVoiceTokens();
    startReady();
    // The second start comes while ready, with a new name and a new client.
    phone->start(QStringLiteral("Alex M."), scripted.client);
    EXPECT_EQ(phone->status(), Status::ready()) << "no second connect";
    // 40 s is two heartbeat periods; all token and presence traffic still goes to the simulator,
    // not to the scripted client.
    advance(40);
    EXPECT_EQ(voiceTokens(), 1);
    EXPECT_EQ(scripted.sent("POST", "devices/dev-1/voice-token"), 0);
    EXPECT_EQ(scripted.sent("POST", "devices/dev-1/presence"), 0) << "the heartbeat keeps its first client";

    // The caller name of a call dialled after the second start shows that the name was replaced.
    phone->dial(QStringLiteral("201"), {});
    settle();
    EXPECT_EQ(phone->current()->callInfo()->callerName, "Alex M.");
}

TEST_F(PhoneLifecycle, WhatAConnectBegunBeforeStopBringsBackIsDropped)
{
    const struct {
        const char* what;
        bool tokenArrives;
    } cases[] = {{"a late token", true}, {"a late failure", false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        makePhone();
        // Two cases: the held reply is either a valid token or a 500.
        if (each.tokenArrives)
            scriptVoiceTokens();
        else
            scripted.answer("POST", "devices/dev-1/voice-token", Reply::withStatus(500));
        // Holding the reply keeps the connect in flight until release, so stop() lands between
        // request and answer.
        scripted.transport().hold("POST", "devices/dev-1/voice-token");
        // The scripted counts carry over between cases, so each case measures from its own
        // baseline.
        const int asked = scripted.sent("POST", "devices/dev-1/voice-token");
        phone->start(QStringLiteral("Alex Morgan"), scripted.client);
        ASSERT_TRUE(
            waitFor([this, asked]() { return scripted.sent("POST", "devices/dev-1/voice-token") > asked; }));
        phone->stop();
        scripted.transport().release("POST", "devices/dev-1/voice-token");
        // Waiting for the answer to be delivered, not just sent, makes sure the phone has seen the
        // late reply before the status is checked.
        ASSERT_TRUE(waitFor(
            [this, asked]() { return scripted.answered("POST", "devices/dev-1/voice-token") > asked; }));
        settle();
        EXPECT_EQ(phone->status(), Status::off());
        // No login reaches the gateway, so a late token does not open a connection.
        EXPECT_TRUE(gateway.requestsFromClients("login").isEmpty());
        advance(300);
        // Exactly one request over 300 s: a late failure schedules no retry either.
        EXPECT_EQ(scripted.sent("POST", "devices/dev-1/voice-token"), asked + 1) << "no retry";
    }
}

TEST_F(PhoneLifecycle, StopEndsTheCallAndTheLine)
{
    // stop() on a never-started phone sends nothing and stays off.
    phone->stop();
    EXPECT_EQ(presenceReports(), 0) << "never started: nothing to tell the server";
    EXPECT_EQ(phone->status(), Status::off());

    startReady();
    ringIn();
    // Stopping with a ringing call clears the call and the wish to be connected, and disconnects
    // the client at once.
    phone->stop();
    EXPECT_FALSE(phone->call());
    EXPECT_FALSE(phone->current());
    EXPECT_FALSE(phone->wanted());
    EXPECT_EQ(phone->status(), Status::off());
    EXPECT_FALSE(phone->client()->isConnected());
    // The closed socket reports its close later; settling lets that report run.
    settle();
    EXPECT_EQ(phone->status(), Status::off()) << "the closed socket's report changes nothing";
    // 60 s passes the 8 s lost-connection delay, yet no reconnect follows.
    advance(60);
    EXPECT_EQ(voiceTokens(), 1);
}

TEST_F(PhoneLifecycle, AReportForAPhoneThatIsGoneIsDropped)
{
    startReady();
    // The shared_ptr keeps the client alive after the phone is destroyed.
    const std::shared_ptr<halyard::TxClient> client = phone->client();
    // Encodes the gateway's error reply as compact JSON, the form the client receives on its
    // socket.
    const QString failure
        = QString::fromUtf8(QJsonDocument(VoiceGateway::errorReply("x", -32000, "Gateway trouble"))
                                .toJson(QJsonDocument::Compact));
    // The client's report is queued for the phone; the phone goes before its turn comes.
    client->onMessageReceived(failure);
    // The phone is destroyed before the event loop gets to the queued report.
    phone.reset();
    settle();
    // A second message reaches a client whose phone is already gone.
    client->onMessageReceived(failure);
    settle();
    // The client ends with no delegate, so later messages have nothing to reach.
    EXPECT_FALSE(client->delegate());
}

} // namespace
