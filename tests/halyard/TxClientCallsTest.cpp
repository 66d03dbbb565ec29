// The voice client's call table against the simulator's gateway: placed calls, offered and re-attached
// calls, every call's end, and the BYEs owed for calls ended while the connection was down.
#include "TxClientFixture.h"

#include <Halyard/call/Peer.h>

#include <QJsonArray>

using halyard::Call;
using halyard::CallDirection;
using halyard::CallState;
using halyard::TxCodecCapability;
using halyard::TxError;

namespace {

// The reason a TxError carries, as text: what tells the three refusals of newCall apart.
QString refusal(const std::function<void()>& attempt)
{
    // Returns the message of a thrown TxError, or "no error" when the attempt returns normally; an
    // exception of any other type is not caught here and reaches the test.
    try {
        attempt();
    } catch (const TxError& error) {
        return error.message();
    }
    return QStringLiteral("no error");
}

QJsonObject attach(const QUuid& callId)
{
    // An attach for the call with the shared audio offer and a caller number but no caller name,
    // which is why a re-attached call shows an empty name.
    return VoiceGateway::request(QStringLiteral("zuzida_rtc.attach"),
        {{"callID", RecordingTxDelegate::idText(callId)}, {"sdp", halyard::test::kAudioOffer},
            {"caller_id_number", "200"}});
}

} // namespace

TEST_F(TxClientFixture, NewCallChecksTheSessionThenTheSocketThenTheDestination)
{
    const QList<TxCodecCapability> codecs {{"audio/G722", 8000}, {"audio/PCMU", 8000}};
    // place returns the attempt unrun, so refusal() can run it inside its try; each attempt uses a
    // fresh call id.
    const auto place = [this, &codecs](const QString& destination) {
        return [this, &codecs, destination]() {
            client->newCall("Desk", "1001", destination, QUuid::createUuid(), std::nullopt, {}, codecs);
        };
    };
    // The expected texts come from TxError itself, so the checks compare against whatever messages
    // it builds.
    const QString noSession = TxError::callFailed(TxError::CallFailureReason::sessionIdIsRequired).message();
    const QString noSocket
        = TxError::socketConnectionFailed(TxError::SocketFailureReason::socketNotConnected()).message();
    const QString noDestination
        = TxError::callFailed(TxError::CallFailureReason::destinationNumberIsRequired).message();

    // Before any connection, an empty destination is refused for the socket rather than the
    // destination.
    EXPECT_EQ(refusal(place("")), noSocket) << "never connected";
    connectAndRegister();
    // Connected and registered, the only thing still missing is the destination.
    EXPECT_EQ(refusal(place("")), noDestination);

    // A gateway that hands out an empty session id leaves the client without one.
    receive({{"jsonrpc", "2.0"}, {"id", "s"}, {"result", QJsonObject {{"sessid", ""}}}});
    // With the session emptied and the socket marked down, the missing session is what is
    // reported.
    client->socket()->setConnected(false);
    EXPECT_EQ(refusal(place("")), noSession) << "the session is checked first";
    // A fresh session id, the socket still down and a real destination leave only the socket
    // refusal.
    receive({{"jsonrpc", "2.0"}, {"id", "s"}, {"result", QJsonObject {{"sessid", "session-2"}}}});
    EXPECT_EQ(refusal(place("201")), noSocket);
    client->socket()->setConnected(true);
    EXPECT_TRUE(client->calls().isEmpty()) << "a refused call leaves nothing behind";

    const QUuid callId = QUuid::createUuid();
    const std::shared_ptr<Call> call
        = client->newCall("Desk", "1001", "201", callId, std::nullopt, {}, codecs);
    // The accepted call is in the table and current, outbound, carries the session id received
    // last and keeps the preferred codecs as given.
    EXPECT_EQ(client->calls().value(callId), call);
    EXPECT_EQ(client->currentCallId(), callId);
    EXPECT_EQ(call->direction(), CallDirection::OUTBOUND);
    EXPECT_EQ(call->sessionId(), "session-2");
    EXPECT_EQ(call->callOptions()->preferredCodecs, codecs);
    // The preferences reach the first transceiver of the connection this call created, G722 before
    // PCMU as listed.
    const QList<halyard::RTCRtpCodecCapability> preferences
        = engine->lastConnection()->fakeTransceivers.first()->codecPreferences();
    ASSERT_EQ(preferences.size(), 2);
    EXPECT_EQ(preferences[0].mimeType, "audio/G722");
    EXPECT_EQ(preferences[1].mimeType, "audio/PCMU");
    EXPECT_EQ(delegate->eventsStartingWith("callStateChanged"),
        QStringList {"callStateChanged NEW " + RecordingTxDelegate::idText(callId)})
        << "the NEW report comes before the call is in the table, and still reaches the app";
}

TEST_F(TxClientFixture, AnInviteFromTheGatewayBecomesAnIncomingCall)
{
    connectAndRegister();
    const QUuid callId = QUuid::createUuid();
    const QUuid legId = QUuid::createUuid();
    // A header list with one name repeated around another header.
    const QJsonArray headers {QJsonObject {{"name", "X-Queue"}, {"value", "sales"}},
        QJsonObject {{"name", "X-Line"}, {"value", "1"}},
        QJsonObject {{"name", "X-Queue"}, {"value", "support"}}};
    // The leg id is a UUID and the session id is not, so the first is parsed and the second is
    // left empty.
    push(invite(callId,
        {{"zuzida_leg_id", RecordingTxDelegate::idText(legId)}, {"zuzida_session_id", "not-a-uuid"},
            {"dialogParams", QJsonObject {{"custom_headers", headers}}}}));

    const QString id = RecordingTxDelegate::idText(callId);
    // Compares from the NEW report onward, so events from registration do not matter, and NEW must
    // come just before incomingCall.
    EXPECT_EQ(delegate->events.mid(delegate->events.indexOf("callStateChanged NEW " + id)),
        (QStringList {"callStateChanged NEW " + id, "incomingCall " + id}));
    ASSERT_EQ(delegate->offered.size(), 1);
    const std::shared_ptr<Call> call = delegate->offered.first();
    EXPECT_EQ(client->calls().value(callId), call);
    EXPECT_EQ(client->currentCallId(), callId);
    EXPECT_EQ(call->direction(), CallDirection::INBOUND);
    EXPECT_EQ(call->callInfo(), (halyard::TxCallInfo {callId, "Reception", "200"}));
    EXPECT_EQ(call->remoteSdp(), halyard::test::kAudioOffer);
    EXPECT_EQ(call->inviteCustomHeaders(), (halyard::CustomHeaders {{"X-Queue", "support"}, {"X-Line", "1"}}))
        << "the last value of a repeated header wins";
    EXPECT_EQ(call->zuzidaLegId(), legId);
    EXPECT_FALSE(call->zuzidaSessionId()) << "not a UUID";
    EXPECT_EQ(call->callOptions(), halyard::TxCallOptions {});
    EXPECT_EQ(call->sessionId(), client->getSessionId());
    EXPECT_FALSE(call->peer()) << "nothing is set up before the app answers";
}

TEST_F(TxClientFixture, OffersWithoutTheirKeysAreDropped)
{
    connectAndRegister();
    const QUuid callId = QUuid::createUuid();
    const QString id = RecordingTxDelegate::idText(callId);
    // Four malformed offers: no sdp, no callID, a callID that is not a UUID, and an sdp that is
    // not a string; each is sent both as an invite and as an attach.
    for (const QJsonObject& params : {QJsonObject {{"callID", id}}, QJsonObject {{"sdp", "v=0"}},
             QJsonObject {{"callID", "not-a-uuid"}, {"sdp", "v=0"}},
             QJsonObject {{"callID", id}, {"sdp", 7}}}) {
        receive(VoiceGateway::request("zuzida_rtc.invite", params));
        receive(VoiceGateway::request("zuzida_rtc.attach", params));
    }
    // Then an invite with no params at all.
    receive({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "zuzida_rtc.invite"}});
    EXPECT_TRUE(client->calls().isEmpty());
    EXPECT_TRUE(delegate->offered.isEmpty());
}

TEST_F(TxClientFixture, AnAttachReAttachesTheCallWithoutOfferingIt)
{
    connectAndRegister();
    const QUuid callId = QUuid::createUuid();
    push(attach(callId));
    const std::shared_ptr<Call> call = client->calls().value(callId);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->direction(), CallDirection::ATTACH);
    EXPECT_EQ(call->callInfo(), (halyard::TxCallInfo {callId, "", "200"}));
    ASSERT_TRUE(call->peer()) << "re-attached at once";
    EXPECT_TRUE(call->peer()->isAttach());
    EXPECT_EQ(engine->lastConnection()->remoteDescriptionsSet.size(), 1);
    EXPECT_TRUE(delegate->offered.isEmpty());
    EXPECT_TRUE(delegate->eventsStartingWith("callStateChanged").isEmpty())
        << "an attach call is not NEW to the app";
    EXPECT_TRUE(loggedMessages(*capture.sink).contains("Reconnect TimeOut stopped"));
}

TEST_F(TxClientFixture, ACallEndedWhileDisconnectedSendsItsByeAtTheNextRegistration)
{
    connectAndRegister();
    const QUuid callId = QUuid::createUuid();
    push(invite(callId));
    const std::shared_ptr<Call> call = delegate->offered.first();
    // The call is put in ACTIVE directly, without answering it.
    call->updateCallState(CallState::ACTIVE());

    // The connection goes; the call stays in the table until the user hangs up.
    client->socket()->disconnect(false);
    // The socket is cleared only once the disconnect has gone through; the hangup below must come
    // after that to test the offline case.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !client->socket(); }, 5000));
    ASSERT_EQ(client->calls().size(), 1);
    // Hanging up with no socket removes the call and reports it ended, but no BYE reaches the
    // gateway yet.
    call->hangup();
    EXPECT_TRUE(client->calls().isEmpty());
    EXPECT_TRUE(delegate->events.contains(
        "callEndedRemotely " + RecordingTxDelegate::idText(callId) + " NORMAL_CLEARING"));
    EXPECT_TRUE(gateway.requestsFromClients("zuzida_rtc.bye").isEmpty());

    // onReady runs when the next registration completes; the BYE log line must already be there,
    // so the owed BYE goes out before the app is told the client is ready.
    bool byeBeforeReady = false;
    delegate->onReady = [this, &byeBeforeReady]() {
        byeBeforeReady = capture.sink->contains("TxClient:: Sending BYE for locally ended call");
    };
    connectAndRegister();
    EXPECT_TRUE(byeBeforeReady);
    ASSERT_TRUE(waitForRequests("zuzida_rtc.bye", 1));
    const QJsonObject bye = gateway.requestsFromClients("zuzida_rtc.bye").first();
    // The owed BYE carries cause code 16 with NORMAL_CLEARING, the call's id and the new session
    // id.
    EXPECT_EQ(bye["params"]["causeCode"], 16);
    EXPECT_EQ(bye["params"]["cause"], "NORMAL_CLEARING");
    EXPECT_EQ(bye["params"]["dialogParams"]["callID"], RecordingTxDelegate::idText(callId));
    EXPECT_EQ(bye["params"]["sessId"], *client->getSessionId());

    // Once sent, it is not sent again at the next registration, but a re-offer of the call is refused.
    delegate->onReady = nullptr;
    // The next reconnect must not resend it: the one extra BYE comes from refusing the re-attach,
    // making two in all.
    client->disconnect();
    connectAndRegister();
    push(attach(callId));
    ASSERT_TRUE(waitForRequests("zuzida_rtc.bye", 2));
    EXPECT_TRUE(client->calls().isEmpty()) << "no call for a re-offer of a call ended here";
    // Lets any late send arrive before the final count.
    QCoreApplication::processEvents();
    EXPECT_EQ(gateway.requestsFromClients("zuzida_rtc.bye").size(), 2);
}

TEST_F(TxClientFixture, TheSeventeenthLocalHangUpForgetsTheOldest)
{
    connectAndRegister();
    QList<QUuid> ended;
    // Each call is hung up at once, so seventeen locally ended ids are recorded, oldest first.
    for (int n = 0; n < 17; ++n) {
        ended.append(QUuid::createUuid());
        client->newCall("Desk", "1001", "201", ended.last())->hangup();
    }
    ASSERT_TRUE(waitForRequests("zuzida_rtc.bye", 17));

    // The oldest is forgotten: its re-offer is re-attached. The second is still refused with a BYE.
    push(attach(ended[0]));
    EXPECT_TRUE(client->calls().contains(ended[0]));
    push(attach(ended[1]));
    // The second id is still remembered, so its re-offer is refused with USER_BUSY in an
    // eighteenth BYE.
    EXPECT_FALSE(client->calls().contains(ended[1]));
    ASSERT_TRUE(waitForRequests("zuzida_rtc.bye", 18));
    const QJsonObject bye = gateway.requestsFromClients("zuzida_rtc.bye").last();
    EXPECT_EQ(bye["params"]["dialogParams"]["callID"], RecordingTxDelegate::idText(ended[1]));
    EXPECT_EQ(bye["params"]["cause"], "USER_BUSY");
}

TEST_F(TxClientFixture, AnInviteForAKnownCallReplacesItAndTheOldCallLeavesItsSuccessorAlone)
{
    connectAndRegister();
    const QUuid callId = QUuid::createUuid();
    push(invite(callId));
    const std::shared_ptr<Call> first = client->calls().value(callId);
    // A second invite with the same id first reaches the known call, logged as its default method,
    // and then replaces it in the table.
    push(invite(callId));
    const std::shared_ptr<Call> second = client->calls().value(callId);
    ASSERT_NE(first, second);
    EXPECT_TRUE(capture.sink->contains("TxClient:: SocketDelegate Default method"))
        << "the known call saw the INVITE first";

    // Ending the old call must not remove the new one that holds the same id; each call's end is
    // reported once, two in all.
    first->hangup();
    EXPECT_EQ(client->calls().value(callId), second);
    second->hangup();
    EXPECT_TRUE(client->calls().isEmpty());
    EXPECT_EQ(delegate->eventsStartingWith("callEndedRemotely").size(), 2);
}

TEST_F(TxClientFixture, ACallEndedByTheGatewayLeavesTheTableAndIsReportedEnded)
{
    connectAndRegister();
    const QUuid callId = QUuid::createUuid();
    push(invite(callId));
    // The gateway's BYE removes the call and the report carries the cause it sent.
    push(VoiceGateway::request("zuzida_rtc.bye",
        {{"callID", RecordingTxDelegate::idText(callId)}, {"cause", "NORMAL_CLEARING"}, {"causeCode", 16}}));
    EXPECT_TRUE(client->calls().isEmpty());
    EXPECT_EQ(delegate->events.last(),
        "callEndedRemotely " + RecordingTxDelegate::idText(callId) + " NORMAL_CLEARING");

    // No BYE is owed for it: the next registration sends none, and its re-offer is re-attached.
    client->disconnect();
    connectAndRegister();
    push(attach(callId));
    EXPECT_TRUE(client->calls().contains(callId));
    EXPECT_TRUE(gateway.requestsFromClients("zuzida_rtc.bye").isEmpty());
}

TEST_F(TxClientFixture, TheSupportedCodecsAreTheEnginesInItsOrder)
{
    // Engine codecs with optional clock rates, channel counts and parameters; the payload types
    // 111, 9 and 101 do not appear in the result.
    engine->audioCapabilities.codecs = {
        {"audio/opus", 48000, 2, 111, "minptime=10;useinbandfec=1"},
        {"audio/G722", 8000, 1, 9, std::nullopt},
        {"audio/telephone-event", std::nullopt, 0, 101, ""},
    };
    // A missing clock rate becomes 0, zero channels and empty parameters become unset, and the
    // engine's order is kept.
    const QList<TxCodecCapability> expected {
        {"audio/opus", 48000, 2, "minptime=10;useinbandfec=1"},
        {"audio/G722", 8000, 1, std::nullopt},
        {"audio/telephone-event", 0, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(client->getSupportedAudioCodecs(), expected);

    // An empty engine list is returned empty and logged.
    engine->audioCapabilities.codecs.clear();
    EXPECT_TRUE(client->getSupportedAudioCodecs().isEmpty());
    EXPECT_TRUE(loggedMessages(*capture.sink).contains("TxClient:: No audio codecs found"));
}
