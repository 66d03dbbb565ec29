// Dispatch of every frame the voice client receives: the announcement, error replies, results, the
// messages of known calls and the gateway's own requests, in that order.
#include "TxClientFixture.h"

using halyard::CallState;
using halyard::GatewayStates;

namespace {

// Compact JSON text, the form used to recognise the first ping among the gateway's frames.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A JSON-RPC reply with the fixed id r-1 plus the given members; a given jsonrpc or id member
// replaces the default.
QJsonObject reply(const QJsonObject& members)
{
    QJsonObject object {{"jsonrpc", "2.0"}, {"id", "r-1"}};
    for (auto it = members.begin(); it != members.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace

TEST_F(TxClientFixture, TextThatIsNoJsonObjectIsOnlyLoggedAndAnnounced)
{
    connectAndRegister();
    delegate->events.clear();
    // Counts the client's requests so far; the bad texts must add none.
    const qsizetype sent = gateway.requestsFromClients().size();
    // Plain text, a JSON array and an empty string: none of them parses to a JSON object.
    for (const QString& text : {QStringLiteral("not json"), QStringLiteral("[1,2]"), QString()}) {
        client->onMessageReceived(text);
        // Each text is still announced unchanged, as the latest received message.
        EXPECT_EQ(received.last(), text) << "announced with its raw text";
        EXPECT_TRUE(loggedMessages(*capture.sink)
                        .contains("TxClient:: SocketDelegate onMessageReceived() message: " + text));
    }
    // Runs queued work before checking that the delegate heard nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(delegate->events.isEmpty());
    EXPECT_EQ(gateway.requestsFromClients().size(), sent);
}

TEST_F(TxClientFixture, ErrorRepliesFailTheClientAndTheRestOfTheMessageIsStillRead)
{
    connectAndRegister();
    // An invite first, so the BYE case has a known call to end.
    push(invite(QUuid::createUuid()));
    const QUuid callId = client->currentCallId();
    const QString id = RecordingTxDelegate::idText(callId);
    struct Case {
        const char* name;
        QJsonObject message;
        QStringList events;
    };
    // Missing or wrongly typed error fields fall back to "Unknown" and 0; a reply that also has a
    // result still updates the session, and one that also has a BYE still ends the call, each
    // after the failure report.
    const Case cases[] = {
        {"neither message nor code", reply({{"error", QJsonObject {}}}),
            {"clientFailed Message: Unknown, code: 0"}},
        {"both", reply({{"error", QJsonObject {{"message", "Busy here"}, {"code", -32000}}}}),
            {"clientFailed Message: Busy here, code: -32000"}},
        {"wrong types", reply({{"error", QJsonObject {{"message", 7}, {"code", "7"}}}}),
            {"clientFailed Message: Unknown, code: 0"}},
        {"with a result", reply({{"error", QJsonObject {}}, {"result", QJsonObject {{"sessid", "s-2"}}}}),
            {"clientFailed Message: Unknown, code: 0", "sessionUpdated s-2"}},
        {"with a BYE for a known call",
            reply({{"error", QJsonObject {}}, {"method", "zuzida_rtc.bye"},
                {"params", QJsonObject {{"callID", id}, {"cause", "NORMAL_CLEARING"}}}}),
            {"clientFailed Message: Unknown, code: 0", "callStateChanged DONE " + id,
                "callEndedRemotely " + id + " NORMAL_CLEARING"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->events.clear();
        receive(c.message);
        EXPECT_EQ(delegate->events, c.events);
    }
    EXPECT_TRUE(client->isConnected()) << "an error never stops the client";
}

TEST_F(TxClientFixture, ResultsUpdateTheRegistrationAndTheSessionAndAreNeverRoutedByMethod)
{
    // The gateway starts in TRYING, so it is the REGED result in the last case that makes the
    // client ready.
    gateway.setRegistrationState("TRYING");
    connect(tokenConfig());
    push(invite(QUuid::createUuid()));
    const QString known = RecordingTxDelegate::idText(client->currentCallId());
    const QString unknown = RecordingTxDelegate::idText(QUuid::createUuid());

    struct Case {
        const char* name;
        QJsonObject message;
        QStringList events;
    };
    // An ICE-restart answer for the known call keeps the session, while one for an unknown call
    // takes its sessid, which is why s-4 is the session at the end.
    const Case cases[] = {
        {"an unknown state is skipped",
            reply({{"result", QJsonObject {{"params", QJsonObject {{"state", "ASLEEP"}}}}}}), {}},
        {"a result naming a method is not a request",
            reply({{"method", "zuzida_rtc.invite"},
                {"params", QJsonObject {{"callID", unknown}, {"sdp", "v=0"}}}, {"result", QJsonObject {}}}),
            {}},
        {"the answer to an ICE restart of a known call keeps the session",
            reply(
                {{"result", QJsonObject {{"action", "updateMedia"}, {"callID", known}, {"sessid", "s-3"}}}}),
            {}},
        {"the same for an unknown call updates it",
            reply({{"result",
                QJsonObject {{"action", "updateMedia"}, {"callID", unknown}, {"sessid", "s-4"}}}}),
            {"sessionUpdated s-4"}},
        {"the answer to disabling push",
            reply({{"method", "zuzida_rtc.disable_push_notification"},
                {"result", QJsonObject {{"message", "disabled"}}}}),
            {"pushDisabled 1 disabled"}},
        {"registration without a report id",
            reply({{"voice_sdk_id", "sdk-9"},
                {"result", QJsonObject {{"params", QJsonObject {{"state", "REGED"}, {"realm", "r"}}}}}}),
            {"clientReady"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->events.clear();
        receive(c.message);
        EXPECT_EQ(delegate->events, c.events);
    }
    // Still only the invite's call, so the result naming invite created none; the reply's
    // voice_sdk_id is kept on both the client and its socket.
    EXPECT_EQ(client->calls().size(), 1);
    EXPECT_EQ(client->getSessionId(), "s-4");
    EXPECT_EQ(client->voiceSdkId(), "sdk-9");
    EXPECT_EQ(client->socket()->voiceSdkId(), "sdk-9");
    EXPECT_TRUE(
        loggedMessages(*capture.sink)
            .contains("ZuzidaCallReportCollector: No call_report_id found in REGED params: realm, state"));
}

TEST_F(TxClientFixture, APingIsEchoedByteForByteOnlyOnceRegistered)
{
    gateway.setRegistrationState("TRYING");
    connect(tokenConfig());
    // This ping arrives while the gateway is TRYING: it is announced but logged as ignored, and
    // the loop at the end checks that it was never echoed.
    const QString early = compact(VoiceGateway::request("zuzida_rtc.ping", {{"serno", 1}}, "ping-1"));
    ASSERT_TRUE(gateway.sendToClient(early));
    ASSERT_TRUE(QTest::qWaitFor([this, &early]() { return received.contains(early); }, 5000));
    EXPECT_TRUE(loggedMessages(*capture.sink)
                    .contains("TxClient:: Ignoring PING - not yet authenticated (gateway: TRYING)"));

    gateway.setRegistrationState("REGED");
    const qsizetype before = received.size();
    // Advancing by the register-check interval makes the client ask for the state again, now
    // REGED; a newly received frame shows the answer has come.
    timers->advance(halyard::TxClient::kRegisterCheckInterval);
    ASSERT_TRUE(QTest::qWaitFor([this, before]() { return received.size() > before; }, 5000));
    ASSERT_TRUE(client->isRegistered());

    // Spacing and key order as the gateway wrote them: the echo is the same text.
    const QString ping = QStringLiteral(
        R"({"params":{"serno":2},  "jsonrpc":"2.0","id":"ping-2","method":"zuzida_rtc.ping"})");
    ASSERT_TRUE(gateway.sendToClient(ping));
    ASSERT_TRUE(QTest::qWaitFor(
        [this, &ping]() {
            // Waits for a client frame whose text equals the ping exactly, so the echo is the
            // original text, not a re-serialised copy.
            for (const VoiceGateway::Frame& frame : gateway.frames()) {
                if (frame.direction == VoiceGateway::Frame::Direction::fromClient && frame.text == ping)
                    return true;
            }
            return false;
        },
        5000));
    for (const VoiceGateway::Frame& frame : gateway.frames())
        EXPECT_FALSE(frame.direction == VoiceGateway::Frame::Direction::fromClient && frame.text == early);
}

TEST_F(TxClientFixture, TheGatewaysOwnRequests)
{
    connectAndRegister();
    // A clientReady request from the gateway makes the client ask for gatewayState.
    push(VoiceGateway::request("zuzida_rtc.clientReady", {}));
    ASSERT_TRUE(waitForRequests("zuzida_rtc.gatewayState", 1))
        << "CLIENT_READY asks for the registration state";

    const qsizetype defaults
        = loggedMessagesContaining(*capture.sink, "TxClient:: SocketDelegate Default method").size();
    delegate->events.clear();
    // Four messages go only to the default branch: a BYE for an unknown call, an ai_conversation
    // request, a display request and a bare id with neither method nor result.
    receive(VoiceGateway::request(
        "zuzida_rtc.bye", {{"callID", RecordingTxDelegate::idText(QUuid::createUuid())}}));
    receive(VoiceGateway::request("ai_conversation", {{"type", "response.text.delta"}}));
    receive(VoiceGateway::request("zuzida_rtc.display", {}));
    receive({{"jsonrpc", "2.0"}, {"id", 9}});
    EXPECT_EQ(loggedMessagesContaining(*capture.sink, "TxClient:: SocketDelegate Default method").size(),
        defaults + 4);
    EXPECT_TRUE(delegate->events.isEmpty());
}
