// Calls announced by push and the system's call service, against the simulator's gateway: the push,
// the login it makes, the system's answer kept until the INVITE, the declining login, the INVITE
// timeout in virtual time, and the client's small operations around pushes.
#include "FakeSystemCallAction.h"
#include "TxClientFixture.h"

#include <Halyard/client/AIAssistantManager.h>
#include <Halyard/log/FileLogger.h>
#include <Halyard/log/LogText.h>

#include <QJsonArray>

using halyard::CallState;
using halyard::FileLogger;
using halyard::TxClient;
using halyard::TxError;
using Outcome = FakeSystemCallAction::Outcome;

namespace {

// Extends the shared fixture with the push payload, the system's call actions and the gateway
// announcements that a pushed call's login needs. Every helper works on the fixture's single
// client, gateway and virtual clock.
struct PushFixture : TxClientFixture {
    // Nothing of a test writes the file log into the Documents folder of the machine's user.
    void TearDown() override { FileLogger::setFileLoggingEnabled(false); }

    // Carries a text voice_sdk_id and the call id in idText's lowercase, brace-less form. Tests
    // compare the client's stored metadata against a fresh result of this helper, so both sides
    // must build the object the same way.
    static QJsonObject payload(const QUuid& callId)
    {
        return QJsonObject {{"voice_sdk_id", "sdk-7"}, {"call_id", RecordingTxDelegate::idText(callId)}};
    }
    // An action of the system about `callId` that it gives up on in a minute.
    std::shared_ptr<FakeSystemCallAction> action(const QUuid& callId) const
    {
        // The deadline comes from the virtual wall clock, so an action can only expire when a test
        // advances the timers, never with real time. Sixty seconds is well beyond any advance
        // these tests make.
        return FakeSystemCallAction::make(callId, timers->wallNow().addSecs(60));
    }
    void announce(const QUuid& callId)
    {
        // Tells the gateway that user 1001, the user of the token config, has a pushed call with
        // this id and the shared audio offer. The gateway then answers that call's attach with an
        // INVITE.
        gateway.announcePushedCall(
            "1001", VoiceGateway::PushedCall {callId, "Reception", "200", halyard::test::kAudioOffer});
    }
    void processPush(const QUuid& callId)
    {
        // Every push gets a freshly issued token config together with the fixture's server
        // configuration.
        client->processVoIPNotification(tokenConfig(), serverConfiguration(), payload(callId));
        // processVoIPNotification switches the file log on, as the first test shows, so it is
        // switched off again straight away.
        FileLogger::setFileLoggingEnabled(false);
    }
    // The push, and the login it makes, until the gateway has registered the client.
    void pushAndRegister(const QUuid& callId)
    {
        processPush(callId);
        // Registration is polled on the real event loop for up to five seconds. The virtual timers
        // are not advanced meanwhile, so no INVITE timeout can fire during the wait.
        ASSERT_TRUE(QTest::qWaitFor([this]() { return client->isRegistered(); }, 5000));
    }
    // Every login the gateway has seen, in arrival order, so last() is the newest one.
    QList<QJsonObject> logins() const { return gateway.requestsFromClients("login"); }
    // The log lines captured through the settings' custom logger; tests search them by exact text.
    QStringList messages() const { return loggedMessages(*capture.sink); }
};

} // namespace

// A missing voice_sdk_id and a numeric one are both rejected with voiceSdkIsRequired, yet the file
// log has already been switched on by then.
TEST_F(PushFixture, APushWithoutATextVoiceSdkIdThrowsChangesNothingAndStillSwitchesTheFileLogOn)
{
    // An empty object, and an object whose voice_sdk_id is a number rather than text.
    const QJsonObject payloads[] = {
        QJsonObject {},
        QJsonObject {{"voice_sdk_id", 7}, {"call_id", RecordingTxDelegate::idText(QUuid::createUuid())}},
    };
    for (const QJsonObject& given : payloads) {
        // Prints the payload into any failure, so it shows which of the two cases went wrong.
        SCOPED_TRACE(QJsonDocument(given).toJson().toStdString());
        // Reset for each case, so the check below proves that this call, not an earlier one,
        // switched logging on.
        FileLogger::setFileLoggingEnabled(false);
        try {
            client->processVoIPNotification(tokenConfig(), serverConfiguration(), given);
            // Reached only if processVoIPNotification returned instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const TxError& error) {
            EXPECT_EQ(error.reason(),
                TxError::Reason(TxError::ClientConfigurationFailureReason::voiceSdkIsRequired));
        }
        EXPECT_TRUE(FileLogger::fileLoggingEnabled());
        // The rejection leaves behind no metadata, no push flag, no socket and no call.
        EXPECT_FALSE(client->pushMetaData());
        EXPECT_FALSE(client->isCallFromPush());
        EXPECT_FALSE(client->socket());
        EXPECT_TRUE(client->calls().isEmpty());
        EXPECT_TRUE(messages().contains("TxClient:: processVoIPNotification - pushMetaData is empty"));
    }
}

// A call id that is missing, not a UUID, or not text still opens a socket and flags the client as
// serving a push, but creates no placeholder call.
TEST_F(PushFixture, APushWithoutAUsableCallIdConnectsWithoutAPlaceholder)
{
    // The undefined value stands for a payload that has no call_id key at all.
    const QJsonValue callIds[] = {QJsonValue(), QJsonValue("not-a-uuid"), QJsonValue(7)};
    for (const QJsonValue& callId : callIds) {
        // Wrapped in an array because QJsonDocument cannot print a bare value.
        SCOPED_TRACE(QJsonDocument(QJsonArray {callId}).toJson().toStdString());
        QJsonObject given {{"voice_sdk_id", "sdk-7"}};
        // Only the undefined case leaves the key out; the other two cases insert their unusable
        // value.
        if (!callId.isUndefined())
            given.insert("call_id", callId);
        client->processVoIPNotification(tokenConfig(), serverConfiguration(), given);
        FileLogger::setFileLoggingEnabled(false);
        EXPECT_TRUE(client->socket());
        EXPECT_TRUE(client->calls().isEmpty());
        EXPECT_TRUE(client->isCallFromPush());
        EXPECT_TRUE(messages().contains(
            "TxClient:: processVoIPNotification - Invalid call_id or socket. Cannot create call object."));
    }
}

// While a call is active, a push only records its metadata. The socket, the call list and the
// delegate are left untouched.
TEST_F(PushFixture, APushDuringAnActiveCallIsKeptAndTheConnectionStays)
{
    connectAndRegister();
    push(invite(QUuid::createUuid()));
    const std::shared_ptr<halyard::Call> active = delegate->offered.first();
    // Made active directly, without answering, because the push only looks at the call's state.
    active->updateCallState(CallState::ACTIVE());
    // Kept so that pointer identity can show the socket was not replaced.
    const std::shared_ptr<halyard::Socket> socket = client->socket();
    // Cleared so that any event caused by the push would show up.
    delegate->events.clear();

    const QUuid pushed = QUuid::createUuid();
    processPush(pushed);
    EXPECT_TRUE(client->isCallFromPush());
    EXPECT_EQ(client->pushMetaData(), payload(pushed));
    EXPECT_EQ(client->voiceSdkId(), "sdk-7");
    ASSERT_TRUE(client->storedServerConfiguration());
    // The metadata is stored in two places: on the client and in its stored server configuration.
    EXPECT_EQ(client->storedServerConfiguration()->pushMetaData, payload(pushed));
    EXPECT_EQ(client->socket(), socket) << "neither disconnected nor connected again";
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(client->calls().size(), 1) << "no placeholder";
    EXPECT_TRUE(delegate->events.isEmpty());
}

// From an idle connection, a push reconnects with voice_sdk_id in the query and logs in with
// from_push. It then sends attachCalls and turns the gateway's INVITE into the pushed call.
TEST_F(PushFixture, APushLogsInFromThePushAndItsInviteBecomesThePushedCall)
{
    connectAndRegister();
    const QUuid callId = QUuid::createUuid();
    // Announced before the push, so the gateway has the INVITE ready when the push's attach
    // arrives.
    announce(callId);
    delegate->events.clear();
    // The id is given in uppercase to check two things: the call key is the parsed UUID, and the
    // placeholder keeps the exact text.
    const QJsonObject given {
        {"voice_sdk_id", "sdk-7"}, {"call_id", callId.toString(QUuid::WithoutBraces).toUpper()}};
    client->processVoIPNotification(tokenConfig(), serverConfiguration(), given);
    FileLogger::setFileLoggingEnabled(false);

    // Connected and idle: the connection goes, a new one opens without a login, and the pushed call
    // waits as a silent placeholder.
    EXPECT_EQ(delegate->events, (QStringList {"socketClosed", "socketClosed"}))
        << "by disconnect, then its close";
    ASSERT_TRUE(client->socket());
    EXPECT_EQ(client->socket()->signalingServer()->query(), "voice_sdk_id=sdk-7");
    ASSERT_EQ(client->calls().keys(), QList<QUuid> {callId});
    const std::shared_ptr<halyard::Call> placeholder = client->calls().value(callId);
    EXPECT_EQ(placeholder->direction(), halyard::CallDirection::ATTACH);
    EXPECT_EQ(placeholder->callState(), CallState::NEW());
    EXPECT_EQ(placeholder->sessionId(), given["call_id"].toString()) << "the id as the push wrote it";
    EXPECT_EQ(client->currentCallId(), callId);
    // Still only the earlier login; the push's own login is sent later, once the new socket opens.
    EXPECT_EQ(logins().size(), 1);

    // attachCalls follows the push login, so once it has arrived the login has been sent as well.
    ASSERT_TRUE(waitForRequests("zuzida_rtc.attachCalls", 1));
    EXPECT_EQ(logins().last()["params"].toObject()["from_push"], true);
    ASSERT_TRUE(
        QTest::qWaitFor([this]() { return !delegate->eventsStartingWith("pushCall").isEmpty(); }, 5000));
    const QString id = RecordingTxDelegate::idText(callId);
    // mid(2) skips the two socketClosed events that were checked above.
    EXPECT_EQ(delegate->events.mid(2),
        (QStringList {"socketConnected", "clientReady", "sessionUpdated " + *client->getSessionId(),
            "callStateChanged NEW " + id, "pushCall " + id}));
    // The INVITE turns the ATTACH placeholder into an inbound call.
    EXPECT_EQ(client->calls().value(callId)->direction(), halyard::CallDirection::INBOUND);
    EXPECT_FALSE(client->isWaitingForInviteAfterPush()) << "the INVITE stopped the timeout";

    // Advancing past the whole interval proves the timeout was cancelled, not merely not yet due.
    timers->advance(TxClient::kInviteTimeoutInterval + 1.0);
    EXPECT_TRUE(delegate->eventsStartingWith("callEndedRemotely").isEmpty());
}

// With no announced call, the gateway sends no INVITE. When the INVITE timeout runs out, the
// pushed call ends as cancelled and the kept system answer fails.
TEST_F(PushFixture, WithoutAnInviteTenSecondsAfterTheReAttachThePushedCallEndsAsCancelled)
{
    const QUuid callId = QUuid::createUuid();
    pushAndRegister(callId);
    ASSERT_TRUE(waitForRequests("zuzida_rtc.attachCalls", 1));
    EXPECT_TRUE(client->isWaitingForInviteAfterPush());
    // The system's answer is kept meanwhile, and fails with the call.
    const std::shared_ptr<FakeSystemCallAction> answer = action(callId);
    // The push login has already been sent, so answering does not log in again; the action is kept
    // for the INVITE.
    client->answerFromCallkit(answer, {}, false);
    EXPECT_TRUE(
        messages().contains("TxClient:: answerFromCallkit - Push login already sent, waiting for INVITE"));
    delegate->events.clear();

    // Just short of the interval nothing happens. The next 0.1 second reaches the interval exactly
    // and fires the timeout.
    timers->advance(TxClient::kInviteTimeoutInterval - 0.1);
    EXPECT_TRUE(delegate->events.isEmpty());
    timers->advance(0.1);
    const QString id = RecordingTxDelegate::idText(callId);
    EXPECT_EQ(delegate->events,
        (QStringList {"callEndedRemotely " + id + " ORIGINATOR_CANCEL", "callStateChanged DONE " + id}));
    ASSERT_EQ(delegate->endReasons.size(), 1);
    const halyard::CallTerminationReason reason = *delegate->endReasons.first();
    // These codes and the ORIGINATOR_CANCEL cause come from the client, because the gateway sends
    // nothing at the timeout.
    EXPECT_EQ(reason.causeCode, 487);
    EXPECT_EQ(reason.sipCode, 487);
    EXPECT_EQ(reason.sipReason, "Request Terminated");
    EXPECT_EQ(answer->outcome, Outcome::failed);
    // The timeout also clears the push flag.
    EXPECT_FALSE(client->isCallFromPush());
    EXPECT_TRUE(messages().contains(
        "TxClient:: INVITE timeout - No INVITE received within 10.0 seconds after attachCalls"));
}

// Placing a new call changes the current call. The timeout armed for the pushed call then finds a
// different id and only logs that it is ignored.
TEST_F(PushFixture, AnInviteTimeoutStartedForAnotherCallIsIgnored)
{
    const QUuid pushed = QUuid::createUuid();
    pushAndRegister(pushed);
    ASSERT_TRUE(waitForRequests("zuzida_rtc.attachCalls", 1));
    const QUuid placed = QUuid::createUuid();
    client->newCall("Me", "1001", "300", placed);
    delegate->events.clear();

    // Exactly the interval, which is enough for the timer to fire.
    timers->advance(TxClient::kInviteTimeoutInterval);
    EXPECT_TRUE(delegate->eventsStartingWith("callEndedRemotely").isEmpty());
    EXPECT_TRUE(messages().contains("TxClient:: INVITE timeout ignored - timer was started for call "
        + halyard::printedUuid(pushed) + ", current call is " + halyard::printedUuid(placed)));
}

// Ending the pushed call from the system after attachCalls sends a second login carrying
// decline_push. The placeholder ends without a BYE, and the client disconnects one virtual second
// later.
TEST_F(PushFixture, DecliningAPushedCallLogsInWithDeclinePushAndDisconnectsASecondLater)
{
    const QUuid callId = QUuid::createUuid();
    pushAndRegister(callId);
    ASSERT_TRUE(waitForRequests("zuzida_rtc.attachCalls", 1));
    // Announced only after attachCalls, so no INVITE reaches the client before it declines.
    announce(callId);
    delegate->events.clear();

    const std::shared_ptr<FakeSystemCallAction> end = action(callId);
    client->endCallFromCallkit(end);
    ASSERT_TRUE(waitForRequests("login", 2));
    const QJsonObject decline = logins().last()["params"].toObject();
    EXPECT_EQ(
        decline["loginParams"].toObject(), (QJsonObject {{"attach_call", "true"}, {"decline_push", true}}));
    EXPECT_EQ(decline["from_push"], true);
    const QString id = RecordingTxDelegate::idText(callId);
    EXPECT_EQ(delegate->events, QStringList {"callStateChanged DONE " + id});
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !gateway.declinedPushedCalls().isEmpty(); }, 5000));
    EXPECT_EQ(gateway.declinedPushedCalls(), QList<QUuid> {callId});
    EXPECT_EQ(end->outcome, Outcome::fulfilled);
    EXPECT_TRUE(client->calls().isEmpty()) << "the placeholder goes without a BYE";
    EXPECT_TRUE(gateway.requestsFromClients("zuzida_rtc.bye").isEmpty());

    // Advancing by 0.9 and then 0.1 shows the disconnect fires at one second and not earlier.
    timers->advance(0.9);
    EXPECT_TRUE(client->isConnected());
    timers->advance(0.1);
    EXPECT_FALSE(client->isConnected());
    EXPECT_TRUE(delegate->events.contains("socketClosed"));
    EXPECT_FALSE(client->isCallFromPush());
    // The decline stopped the INVITE timeout, so a full interval produces no remote end.
    timers->advance(TxClient::kInviteTimeoutInterval);
    EXPECT_TRUE(delegate->eventsStartingWith("callEndedRemotely").isEmpty()) << "no timeout after a decline";
}

// Declining before the push's socket opens fulfils the system action at once. The registration
// then carries the decline, so no attachCalls, clientReady or pushCall follow, and the connection
// closes.
TEST_F(PushFixture, APushedCallDeclinedBeforeItsSocketOpensIsNeverOffered)
{
    const QUuid callId = QUuid::createUuid();
    announce(callId);
    processPush(callId);
    const std::shared_ptr<FakeSystemCallAction> end = action(callId);
    client->endCallFromCallkit(end);
    EXPECT_EQ(end->outcome, Outcome::fulfilled);

    ASSERT_TRUE(QTest::qWaitFor([this]() { return !gateway.declinedPushedCalls().isEmpty(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !client->isConnected(); }, 5000))
        << "the registration completes the decline";
    // One login only: the push's own login carries the decline.
    EXPECT_EQ(logins().size(), 1);
    EXPECT_TRUE(gateway.requestsFromClients("zuzida_rtc.attachCalls").isEmpty());
    EXPECT_TRUE(delegate->eventsStartingWith("pushCall").isEmpty());
    EXPECT_TRUE(delegate->eventsStartingWith("clientReady").isEmpty());
    EXPECT_TRUE(delegate->events.contains("callStateChanged DONE " + RecordingTxDelegate::idText(callId)));
    // The declining login's own disconnect follows a second later, on a connection already closed.
    timers->advance(1.0);
    EXPECT_FALSE(client->isConnected());
}

TEST_F(PushFixture, TheSystemsAnswerBeforeTheInviteIsKeptUntilTheInviteAndSettledByItsAnswer)
{
    const QUuid callId = QUuid::createUuid();
    announce(callId);
    processPush(callId);
    // An answer for another call is only kept.
    const std::shared_ptr<FakeSystemCallAction> unrelated = action(QUuid::createUuid());
    // A different call id: this action is stored and stays open for the rest of the test.
    client->answerFromCallkit(unrelated, {}, false);
    EXPECT_TRUE(messages().contains("TxClient:: answerFromCallkit - Stored answer for unrelated call "
        + halyard::printedUuid(unrelated->callUUID())));

    const std::shared_ptr<FakeSystemCallAction> first = action(callId);
    // Answering before the INVITE connects and logs in, and keeps the action until the INVITE
    // arrives.
    client->answerFromCallkit(first, {}, false);
    ASSERT_TRUE(waitForRequests("login", 1));
    EXPECT_TRUE(messages().contains("TxClient:: Socket connected for answer flow"));
    // The system asks again while the login is out: the new action replaces the first.
    const std::shared_ptr<FakeSystemCallAction> second = action(callId);
    // The second answer brings headers and turns quality metrics on. The first action fails at
    // once, and the second action's headers and flag reach the call.
    client->answerFromCallkit(second, {{"X-Answered", "system"}}, true);
    EXPECT_EQ(first->outcome, Outcome::failed);
    EXPECT_TRUE(client->enableQualityMetrics());

    // Polls until the INVITE has been answered and the kept action has been settled.
    ASSERT_TRUE(QTest::qWaitFor([&second]() { return second->isComplete(); }, 5000));
    EXPECT_EQ(second->outcome, Outcome::fulfilled);
    // Settled exactly once, even though two answers arrived for the same call.
    EXPECT_EQ(second->settlements, 1);
    EXPECT_EQ(logins().size(), 1) << "one login for both answers";
    const std::shared_ptr<halyard::Call> call = client->calls().value(callId);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->callState(), CallState::ACTIVE());
    EXPECT_EQ(call->answerCustomHeaders(), (halyard::CustomHeaders {{"X-Answered", "system"}}));
    EXPECT_TRUE(call->enableQualityMetrics());
    EXPECT_FALSE(client->isCallFromPush());
    EXPECT_EQ(unrelated->outcome, Outcome::open) << "still waiting for its own INVITE";
}

// An expired stored answer is only noticed when the store is next read. That read fails the answer
// once and reports that no answer is pending.
TEST_F(PushFixture, AnAnswerTheSystemHasGivenUpOnFailsAtTheNextUseOfTheStore)
{
    const QUuid early = QUuid::createUuid();
    const std::shared_ptr<FakeSystemCallAction> answer
        = FakeSystemCallAction::make(early, timers->wallNow().addSecs(5));
    client->answerFromCallkit(answer, {}, false);
    // Stored as an early answer, because neither a socket nor a call exists yet.
    EXPECT_TRUE(client->pendingCallKitAnswer(early));
    EXPECT_TRUE(messages().contains(
        "TxClient:: answerFromCallkit - Stored early answer for " + halyard::printedUuid(early)));

    // Advances exactly to the five-second deadline, which already counts as given up.
    timers->advance(5.0);
    EXPECT_EQ(answer->outcome, Outcome::open) << "nothing watches the time";
    // This read of the store is what fails the answer, as the next check shows.
    EXPECT_FALSE(client->pendingCallKitAnswer(early));
    EXPECT_EQ(answer->outcome, Outcome::failed);
    EXPECT_EQ(answer->settlements, 1);
}

// A known call is ended with a BYE and its action is fulfilled. An unknown call id fails the
// action and writes a log line.
TEST_F(PushFixture, TheSystemEndsKnownCallsAndFailsForUnknownOnes)
{
    connectAndRegister();
    const QUuid callId = QUuid::createUuid();
    push(invite(callId));
    const std::shared_ptr<FakeSystemCallAction> end = action(callId);
    client->endCallFromCallkit(end);
    EXPECT_EQ(end->outcome, Outcome::fulfilled);
    EXPECT_TRUE(client->calls().isEmpty());
    ASSERT_TRUE(waitForRequests("zuzida_rtc.bye", 1));
    EXPECT_EQ(gateway.requestsFromClients("zuzida_rtc.bye").first()["params"].toObject()["causeCode"], 17);

    const std::shared_ptr<FakeSystemCallAction> unknown = action(QUuid::createUuid());
    client->endCallFromCallkit(unknown);
    EXPECT_EQ(unknown->outcome, Outcome::failed);
    EXPECT_TRUE(messages().contains("TxClient:: endCallFromCallkit failed - no call found for "
        + halyard::printedUuid(unknown->callUUID())));
}

TEST_F(PushFixture, AnAttachSettlesTheSystemsAnswerKeptForItsCall)
{
    connectAndRegister();
    const QUuid callId = QUuid::createUuid();
    const std::shared_ptr<FakeSystemCallAction> answer = action(callId);
    // Kept because no call with this id exists yet; the later attach settles it and takes over the
    // quality-metrics flag.
    client->answerFromCallkit(answer, {{"X-Kept", "1"}}, true);
    push(VoiceGateway::request("zuzida_rtc.attach",
        QJsonObject {{"callID", RecordingTxDelegate::idText(callId)}, {"sdp", halyard::test::kAudioOffer}}));
    ASSERT_TRUE(QTest::qWaitFor([&answer]() { return answer->isComplete(); }, 5000));
    EXPECT_EQ(answer->outcome, Outcome::fulfilled);
    EXPECT_FALSE(client->pendingCallKitAnswer(callId));
    EXPECT_TRUE(client->calls().value(callId)->enableQualityMetrics());
}

// disablePush sends a request that carries the login token, and the delegate reports the gateway's
// reply.
TEST_F(PushFixture, DisablingPushIsAnsweredByTheGateway)
{
    connectAndRegister();
    delegate->events.clear();
    client->disablePush();
    ASSERT_TRUE(
        QTest::qWaitFor([this]() { return !delegate->eventsStartingWith("pushDisabled").isEmpty(); }, 5000));
    // The success flag is formatted through arg, so true appears as 1.
    EXPECT_EQ(delegate->events, QStringList {"pushDisabled 1 disable push notification success"});
    const QJsonObject request = gateway.requestsFromClients("zuzida_rtc.disable_push_notification").first();
    EXPECT_TRUE(request["params"].toObject().contains("login_token"));
}

// Without a socket, a ringing ack is only logged. An anonymous login opens a socket when it needs
// one, and is sent at once when the client is already connected.
TEST_F(PushFixture, RingingNoticesAndAnonymousLoginsNeedAnOpenSocket)
{
    // Nothing has connected yet in this test, so there is no socket.
    client->sendRingingAck("c-1");
    EXPECT_TRUE(messages().contains("TxClient:: sendRingingAck() socket not connected"));

    // Not connected: the anonymous login waits for the socket it opens, then marks the assistant's target.
    client->anonymousLogin(
        "agent-1", "ai_assistant", "v3", QJsonObject {{"lang", "en"}}, false, serverConfiguration());
    // The manager is marked only once the login has been sent, not when it is requested.
    EXPECT_FALSE(client->aiAssistantManager().isConnected());
    ASSERT_TRUE(waitForRequests("anonymous_login", 1));
    const QJsonObject params = gateway.requestsFromClients("anonymous_login").first()["params"].toObject();
    EXPECT_EQ(params["target_id"], "agent-1");
    EXPECT_EQ(params["target_type"], "ai_assistant");
    EXPECT_EQ(params["target_version_id"], "v3");
    // The login uses the session id of the socket it opened.
    EXPECT_EQ(params["sessid"], *client->getSessionId());
    EXPECT_TRUE(client->aiAssistantManager().isConnected());
    EXPECT_EQ(client->aiAssistantManager().currentTargetVersionId(), "v3");

    // Connected: at once.
    client->anonymousLogin("agent-2", "ai_assistant", std::nullopt, {}, true, serverConfiguration());
    ASSERT_TRUE(waitForRequests("anonymous_login", 2));
    // The second anonymous login replaces the active target.
    EXPECT_EQ(client->aiAssistantManager().activeTargetId(), "agent-2");

    // The socket is open now, so the same ack reaches the gateway.
    client->sendRingingAck("c-1");
    ASSERT_TRUE(waitForRequests("zuzida_rtc.ringing_ack", 1));
    const QJsonObject ack
        = gateway.requestsFromClients("zuzida_rtc.ringing_ack").first()["params"].toObject();
    EXPECT_EQ(ack["callID"], "c-1");
}
