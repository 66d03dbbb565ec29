// Hold, park and transfer through the PBX server, and the watch that follows the server's view of the
// call.
#include "PhoneFixture.h"

#include <QSignalSpy>

namespace {

using CallInfo = corvane::Phone::CallInfo;

// Builds the body that calls/current and the action routes reply with: call "c1" with the given
// state and held_by_me. A transfer object with answered false is added only when a target is
// given, as callBody("consulting", false, "201") does.
QByteArray callBody(const QString& state, bool heldByMe = false, const QString& transferTarget = {})
{
    QJsonObject call {{"id", "c1"}, {"state", state}, {"held_by_me", heldByMe}};
    if (!transferTarget.isEmpty())
        call.insert("transfer", QJsonObject {{"target", transferTarget}, {"answered", false}});
    return QJsonDocument(QJsonObject {{"call", call}}).toJson(QJsonDocument::Compact);
}

// Runs the phone on the scripted server: presence answers 204, calls/current says talking, and an
// incoming call has been answered before each test starts.
class PhoneOnScript : public PhoneFixture {
protected:
    void SetUp() override
    {
        PhoneFixture::SetUp();
        scriptVoiceTokens();
        scripted.answer("POST", "devices/dev-1/presence", Reply::withStatus(204));
        scripted.answer("GET", "calls/current", Reply::ok(callBody("talking")));
        startReady(scripted.client);
        ringIn();
        phone->answer();
        // The server record shows up only after the watch's first fetch of calls/current is
        // answered.
        ASSERT_TRUE(waitFor([this]() { return phone->server().has_value(); }));
    }
    // The server's view of the call from now on; the watch has fetched it once this returns.
    void serverSays(const QByteArray& body)
    {
        scripted.answer("GET", "calls/current", Reply::ok(body));
        // The count is taken before the clock moves, so waiting for one answer more proves a fetch
        // made after the new script.
        const int asked = scripted.answered("GET", "calls/current");
        // Two seconds is the watch's pace outside consulting, so exactly one fetch falls due.
        timers->advance(2);
        ASSERT_TRUE(scripted.waitForAnswers("GET", "calls/current", asked + 1));
    }
};

TEST_F(PhoneFixture, TwoQuickHoldPressesSendOneRequest)
{
    startReady();
    activeCall();
    ASSERT_EQ(phone->server()->state, "talking");
    ASSERT_TRUE(phone->canControl());

    // The second press lands while the first request is in flight and is ignored, so the PBX sees
    // one hold request.
    phone->toggleHold();
    phone->toggleHold();
    EXPECT_TRUE(phone->acting());
    EXPECT_FALSE(phone->canControl()) << "no action is offered while one is in flight";
    ASSERT_TRUE(waitFor([this]() { return !phone->acting(); }));
    EXPECT_EQ(sim.pbx.requestCount("POST", "calls/current/hold"), 1);
    EXPECT_EQ(phone->server()->state, "held");
    EXPECT_TRUE(phone->server()->heldByMe);
    EXPECT_TRUE(phone->canControl());

    phone->toggleHold();
    ASSERT_TRUE(waitFor([this]() { return !phone->acting(); }));
    EXPECT_EQ(sim.pbx.requestCount("POST", "calls/current/unhold"), 1);
    EXPECT_EQ(phone->server()->state, "talking");
}

TEST_F(PhoneFixture, ParkAndTransferLeaveTheirMessageForWhenTheCallEnds)
{
    startReady();
    // The office has a call parked on 701 already: the server picks the next free slot.
    const struct {
        const char* action;
        std::function<void(Phone&)> act;
        QString note;
    } cases[] = {
        {"park", [](Phone& phone) { phone.park(); }, "Parked on 702. Call 702 from any phone to pick it up."},
        {"blind transfer", [](Phone& phone) { phone.transfer(QStringLiteral("ext 1*2#3"), false); },
            "Transferred to 123."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.action);
        const QUuid callId = activeCall();
        each.act(*phone);
        ASSERT_TRUE(waitFor([this]() { return !phone->acting(); }));
        EXPECT_FALSE(phone->callProblem());
        EXPECT_FALSE(phone->note()) << "held until the call ends";
        // The note is set only when the call ends, so each case ends it from the far end.
        byeFromGateway(callId);
        ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
        EXPECT_EQ(phone->note(), each.note);
    }
    const kit::Console console = sim.office.console();
    EXPECT_TRUE(std::any_of(console.parked.cbegin(), console.parked.cend(),
        [](const kit::Console::Call& call) { return call.slot == "702"; }))
        << "the call waits on the slot the note names";
    EXPECT_EQ(sim.pbx.requestCount("POST", "calls/current/transfer"), 1);
}

TEST_F(PhoneFixture, ATransferTargetWithoutDigitsSendsNothing)
{
    startReady();
    activeCall();
    // Neither blind nor attended transfer sends anything for a target with no digits.
    phone->transfer(QStringLiteral("*#+ reception"), false);
    phone->transfer(QStringLiteral("*#+ reception"), true);
    EXPECT_FALSE(phone->acting());
    EXPECT_EQ(sim.pbx.requestCount("POST", "calls/current/transfer"), 0);
}

TEST_F(PhoneOnScript, AFailedActionShowsOneLineOnTheCallScreen)
{
    const struct {
        const char* what;
        Reply reply;
        QString problem;
    } cases[] = {
        {"no connection", Reply::refusedConnection(), "Can't reach the server."},
        {"refused", {409, R"({"code":"parked","detail":"That call is already parked."})", false},
            "That call is already parked."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        scripted.answer("POST", "calls/current/hold", each.reply);
        phone->toggleHold();
        ASSERT_TRUE(waitFor([this]() { return !phone->acting(); }));
        EXPECT_EQ(phone->callProblem(), each.problem);
        EXPECT_EQ(phone->server()->state, "talking") << "the record stays as it was";
    }
    scripted.answer("POST", "calls/current/hold", Reply::ok(callBody("held", true)));
    phone->toggleHold();
    // The problem is cleared as soon as the action starts, before its reply arrives.
    EXPECT_FALSE(phone->callProblem()) << "the next action clears it";
    ASSERT_TRUE(waitFor([this]() { return !phone->acting(); }));
}

TEST_F(PhoneOnScript, AnActionAnsweredAfterTheCallEndedLeavesOnlyItsMessage)
{
    const QUuid callId = phone->call()->id;
    scripted.answer("POST", "calls/current/park",
        Reply::ok(R"({"call":{"id":"c1","state":"parked","held_by_me":false,"slot":"701"}})"));
    // Holding the route keeps the park reply back until release, so the call ends while the
    // request is in flight.
    scripted.transport().hold("POST", "calls/current/park");
    phone->park();
    byeFromGateway(callId);
    ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
    EXPECT_FALSE(phone->note());
    scripted.transport().release("POST", "calls/current/park");
    ASSERT_TRUE(waitFor([this]() { return !phone->acting(); }));
    EXPECT_EQ(phone->note(), "Parked on 701. Call 701 from any phone to pick it up.");
    EXPECT_FALSE(phone->server()) << "a reply for an ended call is not kept";

    // A failure after the call ended changes nothing but `acting`.
    ringIn();
    scripted.answer("POST", "calls/current/hold", Reply::withStatus(500));
    // The hold request is kept back past hangUp, so its 500 arrives after the call ended and must
    // set no problem.
    scripted.transport().hold("POST", "calls/current/hold");
    phone->answer();
    ASSERT_TRUE(waitFor([this]() { return phone->server().has_value(); }));
    phone->toggleHold();
    phone->hangUp();
    scripted.transport().release("POST", "calls/current/hold");
    ASSERT_TRUE(waitFor([this]() { return !phone->acting(); }));
    EXPECT_FALSE(phone->callProblem());
}

TEST_F(PhoneOnScript, WhatMayBeOfferedFollowsTheServersRecord)
{
    // Only talking, or held by this user, allow control. Held by someone else, consulting, parked,
    // ringing or an unknown state do not.
    const struct {
        QByteArray body;
        bool canControl;
    } cases[] = {
        {callBody("talking"), true},
        {callBody("held", true), true},
        {callBody("held", false), false},
        {callBody("consulting", false, "201"), false},
        {callBody("parked"), false},
        {callBody("other"), false},
        {callBody("ringing"), false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.body.toStdString());
        serverSays(each.body);
        EXPECT_EQ(phone->canControl(), each.canControl);
    }

    // Hold acts only on a call the user talks on or held.
    for (const QByteArray& body : {callBody("held", false), callBody("consulting", false, "201")}) {
        serverSays(body);
        phone->toggleHold();
        // The hold press is refused outright, so acting never turns true.
        EXPECT_FALSE(phone->acting()) << body.toStdString();
    }
}

TEST_F(PhoneOnScript, TheWatchAsksEverySecondWhileConsultingElseEveryTwo)
{
    const auto asked = [this]() { return scripted.sent("GET", "calls/current"); };
    // While consulting, the watch fetches every second.
    serverSays(callBody("consulting", false, "201"));
    int before = asked();
    timers->advance(1);
    EXPECT_EQ(asked(), before + 1);

    serverSays(callBody("talking"));
    before = asked();
    timers->advance(1);
    // Back to talking, the first second brings no fetch and the second brings one.
    EXPECT_EQ(asked(), before);
    timers->advance(1);
    EXPECT_EQ(asked(), before + 1);

    // No call at the server leaves the record as it was.
    scripted.answer("GET", "calls/current", Reply::ok(R"({"call":null})"));
    // A null call in the reply is answered like any other fetch, and the wait confirms it was
    // handled.
    const int answered = scripted.answered("GET", "calls/current");
    timers->advance(2);
    ASSERT_TRUE(scripted.waitForAnswers("GET", "calls/current", answered + 1));
    EXPECT_EQ(phone->server()->state, "talking");

    // Completing the consultation names the target the server reported.
    serverSays(callBody("consulting", false, "201"));
    // The completion reply carries no transfer, so the note's 201 comes from the consulting record
    // fetched before.
    scripted.answer("POST", "calls/current/transfer/complete", Reply::ok(callBody("other")));
    phone->completeTransfer();
    ASSERT_TRUE(waitFor([this]() { return !phone->acting(); }));
    const QUuid callId = phone->call()->id;
    byeFromGateway(callId);
    ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
    EXPECT_EQ(phone->note(), "Transferred to 201.");

    // The watch ends with its call.
    before = asked();
    // At the two-second pace, ten seconds would bring five fetches if the watch were still
    // running.
    timers->advance(10);
    // settle lets any fetch already queued land before the count is compared.
    settle();
    EXPECT_EQ(asked(), before);
}

} // namespace
