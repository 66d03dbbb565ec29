/*
 * Checks the JSON that each signalling request puts on the wire. Most tests build a message,
 * encode it, and compare its params object with the exact object expected, so any added, dropped
 * or renamed key fails. Other tests cover the top-level debug-report frames, the raw-value lookups
 * of cause codes and gateway states, and the decoding of custom headers from an incoming invite.
 * Shared helpers supply a fixed call id with its text, a token login, and a call info whose name
 * and number are optional.
 */
#include "LogCapture.h"

#include <Halyard/signalling/AIConversationMessage.h>
#include <Halyard/signalling/AnonymousLoginMessage.h>
#include <Halyard/signalling/AnswerMessage.h>
#include <Halyard/signalling/AttachCallMessage.h>
#include <Halyard/signalling/ByeMessage.h>
#include <Halyard/signalling/CandidateMessage.h>
#include <Halyard/signalling/CauseCode.h>
#include <Halyard/signalling/CustomHeaderData.h>
#include <Halyard/signalling/DisablePushMessage.h>
#include <Halyard/signalling/EndOfCandidatesMessage.h>
#include <Halyard/signalling/GatewayMessage.h>
#include <Halyard/signalling/GatewayStates.h>
#include <Halyard/signalling/ICERestartMessage.h>
#include <Halyard/signalling/InfoMessage.h>
#include <Halyard/signalling/InviteMessage.h>
#include <Halyard/signalling/JsonDecodingError.h>
#include <Halyard/signalling/LoginMessage.h>
#include <Halyard/signalling/ModifyMessage.h>
#include <Halyard/signalling/ReAttachMessage.h>
#include <Halyard/signalling/RingingAckMessage.h>
#include <Halyard/signalling/StatsMessage.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace halyard;

namespace {
const QUuid kCallId("{6F1C2A4B-0D3E-4A5B-9C8D-7E6F5A4B3C2D}");
// The lowercase, braceless text of kCallId, which every dialogParams expectation compares against.
const QString kCallIdText = "6f1c2a4b-0d3e-4a5b-9c8d-7e6f5a4b3c2d";

// The parameters as the gateway receives them, without the client identification.
QJsonObject sentParams(const Message& message)
{
    // Parses the encoded request and keeps only params. The two SDK keys are dropped so the
    // expected objects stay the same whatever the SDK version.
    QJsonObject params = QJsonDocument::fromJson(message.encode()->toUtf8()).object()["params"].toObject();
    params.remove("mobile_sdk_name");
    params.remove("mobile_sdk_version");
    return params;
}

LoginMessage::Parameters loginParameters()
{
    LoginMessage::Parameters parameters;
    // A token login for session "sess" with every other parameter at its default. TokenLogin shows
    // those defaults on the wire: not from push, production environment, and attach_call as the
    // text "true".
    parameters.credentials = LoginMessage::TokenLogin {"tok"};
    parameters.sessionId = "sess";
    return parameters;
}

TxCallInfo callInfo(std::optional<QString> name = std::nullopt, std::optional<QString> number = std::nullopt)
{
    return TxCallInfo {kCallId, name, number};
}
} // namespace

TEST(SignallingRequests, ByeCarriesCauseCodeAndName)
{
    LogCapture capture;
    const ByeMessage bye("sess", CauseCode::USER_BUSY, kCallId);
    EXPECT_EQ(bye.method(), Method::BYE);
    // Cause 17 goes out both as a number and as its name, and the call id sits in dialogParams as
    // lowercase text.
    EXPECT_EQ(sentParams(bye),
        (QJsonObject {{"sessId", "sess"}, {"causeCode", 17}, {"cause", "USER_BUSY"},
            {"dialogParams", QJsonObject {{"callID", kCallIdText}}}}));
}

TEST(SignallingRequests, TokenLogin)
{
    LogCapture capture;
    EXPECT_EQ(sentParams(LoginMessage(loginParameters())),
        (QJsonObject {
            {"login_token", "tok"},
            {"User-Agent", "iOS-4.2.3"},
            {"from_push", false},
            {"sessid", "sess"},
            {"loginParams", QJsonObject {{"attach_call", "true"}}},
            {"userVariables", QJsonObject {{"push_notification_environment", "production"}}},
        }));
}

TEST(SignallingRequests, CredentialLoginThatDeclinesAPushWithEveryPushSetting)
{
    LogCapture capture;
    LoginMessage::Parameters parameters = loginParameters();
    // With every push option set, the user agent gains "mpn" and decline_push goes out as the text
    // "true". The device token, provider, push_when_active and pn_late_fanout all appear in
    // userVariables. The login and password pair replaces login_token.
    parameters.credentials = LoginMessage::CredentialLogin {"1000", "pw"};
    parameters.fromPush = true;
    parameters.declinePush = true;
    parameters.enableMissedCallNotifications = true;
    parameters.pushNotificationConfig = TxPushConfig {"device"};
    parameters.pushWhenActive = true;
    parameters.pushEnvironment = PushEnvironment::debug;
    EXPECT_EQ(sentParams(LoginMessage(parameters)),
        (QJsonObject {
            {"login", "1000"},
            {"passwd", "pw"},
            {"User-Agent", "iOS-mpn-4.2.3"},
            {"from_push", true},
            {"sessid", "sess"},
            {"loginParams", QJsonObject {{"attach_call", "true"}, {"decline_push", "true"}}},
            {"userVariables",
                QJsonObject {{"push_device_token", "device"}, {"push_notification_provider", "ios"},
                    {"push_when_active", "true"}, {"pn_late_fanout", "true"},
                    {"push_notification_environment", "debug"}}},
        }));
}

TEST(SignallingRequests, TokenLoginDeclinesWithABooleanAndAPushConfigWithoutTokenSendsOnlyTheProvider)
{
    LogCapture capture;
    LoginMessage::Parameters parameters = loginParameters();
    parameters.declinePush = true;
    parameters.pushNotificationConfig = TxPushConfig {};
    const QJsonObject params = sentParams(LoginMessage(parameters));
    // Here decline_push is the boolean true, not the text sent by the credential login above. An
    // empty push config still adds the provider, but no device token.
    EXPECT_EQ(params["loginParams"].toObject()["decline_push"], QJsonValue(true));
    EXPECT_EQ(params["userVariables"].toObject(),
        (QJsonObject {
            {"push_notification_provider", "ios"}, {"push_notification_environment", "production"}}));
}

TEST(SignallingRequests, AnswerDialogIsInfoOverlaidWithOptionsAndHeaders)
{
    LogCapture capture;
    TxCallOptions options;
    options.remoteCallerNumber = "555";
    // The info's number "100" is replaced by options.remoteCallerNumber "555", while its name
    // "Ann" stays. remote_caller_id_name falls back to "Outbound Call", and the final true adds
    // trickle.
    const AnswerMessage answer("sess", "v=0", callInfo("Ann", "100"), options, {{"X-A", "1"}}, true);
    EXPECT_EQ(sentParams(answer),
        (QJsonObject {
            {"User-Agent", "iOS-4.2.3"},
            {"sessionId", "sess"},
            {"sdp", "v=0"},
            {"trickle", true},
            {"dialogParams",
                QJsonObject {{"callID", kCallIdText}, {"caller_id_name", "Ann"}, {"caller_id_number", "555"},
                    {"remote_caller_id_name", "Outbound Call"}, {"audio", true}, {"video", false},
                    {"useStereo", false}, {"attach", false}, {"screenShare", false},
                    {"custom_headers", QJsonArray {QJsonObject {{"name", "X-A"}, {"value", "1"}}}}}},
        }));
}

TEST(SignallingRequests, AnswerSendsTheDeviceTokenOnlyForAPushAnswerWithANonBlankToken)
{
    LogCapture capture;
    struct Case {
        bool isPushAnswer;
        std::optional<QString> token;
        std::optional<QString> sent;
    };
    // The token is sent exactly as given, spaces included, only for a push answer whose token has
    // non-whitespace text. A whitespace-only token, an absent token, or a non-push answer all
    // leave the key out.
    const Case cases[] = {
        {true, " tok ", " tok "},
        {true, " \n\t", std::nullopt},
        {true, std::nullopt, std::nullopt},
        {false, "tok", std::nullopt},
    };
    for (const Case& c : cases) {
        const QJsonObject params
            = sentParams(AnswerMessage("s", "sdp", callInfo(), {}, {}, false, c.isPushAnswer, c.token));
        // Trickle is false in every case, so the key is absent rather than false.
        EXPECT_FALSE(params.contains("trickle"));
        if (c.sent)
            EXPECT_EQ(params["answered_device_token"], *c.sent);
        else
            EXPECT_FALSE(params.contains("answered_device_token"));
    }
}

TEST(SignallingRequests, InviteBuildsItsOwnDialogWithOnlyTheKeysThatAreSet)
{
    LogCapture capture;
    TxCallOptions options;
    options.destinationNumber = "200";
    // An empty codec list sends no preferred_codecs key. Unlike ANSWER, an unset name or number in
    // INVITE sends no caller_id keys at all.
    options.preferredCodecs = QList<TxCodecCapability> {};
    const QJsonObject bare
        = sentParams(InviteMessage("sess", "offer", callInfo(), options, {}, false, false));
    EXPECT_EQ(bare,
        (QJsonObject {
            {"User-Agent", "iOS-4.2.3"},
            {"sessionId", "sess"},
            {"sdp", "offer"},
            {"dialogParams",
                QJsonObject {{"callID", kCallIdText}, {"destination_number", "200"},
                    {"remote_caller_id_name", "Outbound Call"}, {"audio", true}, {"video", false},
                    {"useStereo", false}, {"attach", false}, {"screenShare", false}}},
        }));
    // The same call info in an ANSWER sends the name as the empty text.
    EXPECT_EQ(sentParams(AnswerMessage("s", "sdp", callInfo(), {}, {}, false))["dialogParams"]
                  .toObject()["caller_id_name"],
        "");

    options.clientState = "state";
    options.userVariables = QJsonObject {{"k", "v"}};
    options.preferredCodecs
        = QList<TxCodecCapability> {{"audio/G722", 8000}, {"audio/opus", 48000, 2, "minptime=10"}};
    // With both flags true, the params gain trickle and the user agent gains "mpn". Codecs keep
    // their order, and channels and sdpFmtpLine appear only for the codec that sets them.
    const QJsonObject full = sentParams(
        InviteMessage("sess", "offer", callInfo("Me", "100"), options, {{"X-B", "2"}}, true, true));
    const QJsonObject dialog = full["dialogParams"].toObject();
    EXPECT_EQ(full["User-Agent"], "iOS-mpn-4.2.3");
    EXPECT_EQ(full["trickle"], true);
    EXPECT_EQ(dialog["caller_id_name"], "Me");
    EXPECT_EQ(dialog["caller_id_number"], "100");
    EXPECT_EQ(dialog["clientState"], "state");
    EXPECT_EQ(dialog["userVariables"].toObject(), QJsonObject({{"k", "v"}}));
    EXPECT_EQ(
        dialog["custom_headers"].toArray(), QJsonArray({QJsonObject {{"name", "X-B"}, {"value", "2"}}}));
    EXPECT_EQ(dialog["preferred_codecs"].toArray(),
        QJsonArray({QJsonObject {{"mimeType", "audio/G722"}, {"clockRate", 8000}},
            QJsonObject {{"mimeType", "audio/opus"}, {"clockRate", 48000}, {"channels", 2},
                {"sdpFmtpLine", "minptime=10"}}}));
}

TEST(SignallingRequests, CallLevelRequests)
{
    LogCapture capture;
    const QJsonObject callDialog {{"callID", kCallIdText}};
    struct Case {
        Message message;
        Method method;
        QJsonObject params;
    };
    // Each request is held as a Message and checked only through method() and its encoded params.
    // GATEWAY_STATE sends empty params. ICE restart is a MODIFY with action updateMedia, and its
    // uppercase call id still goes out lowercase. RINGING_ACK puts callID and sessid at the top
    // with no dialogParams. INFO sends empty caller_id texts. ATTACH_CALL without a provider drops
    // that key. DISABLE_PUSH nests the push fields under "User-Agent".
    const Case cases[] = {
        {GatewayMessage(), Method::GATEWAY_STATE, {}},
        {EndOfCandidatesMessage(kCallIdText), Method::END_OF_CANDIDATES, {{"dialogParams", callDialog}}},
        {CandidateMessage("candidate:1 1 udp 1 127.0.0.1 5000 typ host", "", 0, kCallIdText),
            Method::CANDIDATE,
            {{"candidate", "candidate:1 1 udp 1 127.0.0.1 5000 typ host"}, {"sdpMid", ""},
                {"sdpMLineIndex", 0}, {"dialogParams", callDialog}}},
        {ICERestartMessage("s", kCallIdText.toUpper(), "offer"), Method::MODIFY,
            {{"sessionId", "s"}, {"action", "updateMedia"}, {"sdp", "offer"}, {"dialogParams", callDialog}}},
        {ModifyMessage("s", kCallIdText.toUpper(), ModifyAction::toggleHold), Method::MODIFY,
            {{"sessionId", "s"}, {"action", "toggleHold"}, {"dialogParams", callDialog}}},
        {RingingAckMessage("CALL", "s"), Method::RINGING_ACK, {{"callID", "CALL"}, {"sessid", "s"}}},
        {InfoMessage("s", "1#", callInfo(), {}), Method::INFO,
            {{"sessid", "s"}, {"dtmf", "1#"},
                {"dialogParams",
                    QJsonObject {{"callID", kCallIdText}, {"caller_id_name", ""}, {"caller_id_number", ""},
                        {"remote_caller_id_name", "Outbound Call"}, {"audio", true}, {"video", false},
                        {"useStereo", false}, {"attach", false}, {"screenShare", false}}}}},
        {AttachCallMessage("ios", PushEnvironment::debug), Method::ATTACH_CALL,
            {{"push_notification_provider", "ios"}, {"loginParams", QJsonObject()},
                {"userVariables", QJsonObject {{"push_notification_environment", "debug"}}}}},
        {AttachCallMessage(std::nullopt, PushEnvironment::production), Method::ATTACH_CALL,
            {{"loginParams", QJsonObject()},
                {"userVariables", QJsonObject {{"push_notification_environment", "production"}}}}},
        {DisablePushMessage::forUser("1000", std::nullopt, std::nullopt), Method::DISABLE_PUSH,
            {{"user", "1000"},
                {"User-Agent", QJsonObject {{"push_notification_environment", "production"}}}}},
        {DisablePushMessage::forLoginToken("tok", "dev", "ios", PushEnvironment::debug), Method::DISABLE_PUSH,
            {{"login_token", "tok"},
                {"User-Agent",
                    QJsonObject {{"push_device_token", "dev"}, {"push_notification_provider", "ios"},
                        {"push_notification_environment", "debug"}}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.message.method(), c.method);
        // Streams the method's wire name into any failure message, so the cases can be told apart.
        EXPECT_EQ(sentParams(c.message), c.params) << halyard::wireName(c.method).toStdString();
    }
}

TEST(SignallingRequests, ReAttachHasNoTrickleAndNoDeviceToken)
{
    LogCapture capture;
    const QJsonObject params = sentParams(ReAttachMessage("s", "sdp", callInfo(), {}, {}));
    // QJsonObject keeps its keys sorted, so this list is alphabetical. It also shows that neither
    // trickle nor answered_device_token is sent.
    EXPECT_EQ(params.keys(), QStringList({"User-Agent", "dialogParams", "sdp", "sessionId"}));
}

TEST(SignallingRequests, AnonymousLogin)
{
    LogCapture capture;
    const QJsonObject params = sentParams(
        AnonymousLoginMessage("ai_assistant", "target", std::nullopt, "sess", QJsonObject(), false));
    EXPECT_EQ(params["target_type"], "ai_assistant");
    EXPECT_EQ(params["reconnection"], false);
    EXPECT_FALSE(params.contains("target_version_id"));
    EXPECT_FALSE(params.contains("userVariables"));
    EXPECT_EQ(params["User-Agent"].toObject()["data"], "iOS-4.2.3");
    EXPECT_TRUE(params["User-Agent"].toObject()["sdkVersion"].isString());
    const QJsonObject full
        = sentParams(AnonymousLoginMessage("t", "i", "v2", "s", QJsonObject {{"a", 1}}, true));
    EXPECT_EQ(full["target_version_id"], "v2");
    EXPECT_EQ(full["userVariables"].toObject(), QJsonObject({{"a", 1}}));
}

TEST(SignallingRequests, AiConversationContents)
{
    LogCapture capture;
    const QJsonObject dataUrl
        = sentParams(AIConversationMessage("m1", "", QStringList {"", "data:image/png;base64,AA"}));
    EXPECT_EQ(dataUrl,
        (QJsonObject {{"type", "conversation.item.create"},
            {"item",
                QJsonObject {{"id", "m1"}, {"type", "message"}, {"role", "user"},
                    {"content",
                        QJsonArray {QJsonObject {{"type", "image_url"},
                            {"image_url", QJsonObject {{"url", "data:image/png;base64,AA"}}}}}}}}}));
    const QJsonArray content
        = sentParams(AIConversationMessage("m2", "hello", QStringList {"BBBB"}, "jpeg"))["item"]
              .toObject()["content"]
              .toArray();
    ASSERT_EQ(content.size(), 2);
    EXPECT_EQ(content[0].toObject(), QJsonObject({{"type", "input_text"}, {"text", "hello"}}));
    EXPECT_EQ(content[1].toObject()["image_url"].toObject()["url"], "data:image/jpeg;base64,BBBB");
}

TEST(SignallingRequests, DebugReportsPutTheirKeysAtTheTopLevel)
{
    LogCapture capture;
    const QJsonObject data
        = QJsonDocument::fromJson(DebugReportDataMessage("r1", QJsonObject {{"a", 1}}).encode()->toUtf8())
              .object();
    EXPECT_EQ(data["debug_report_version"], 1);
    EXPECT_EQ(data["type"], "debug_report_data");
    EXPECT_EQ(data["debug_report_id"], "r1");
    EXPECT_EQ(data["debug_report_data"].toObject(), QJsonObject({{"a", 1}}));
    EXPECT_FALSE(data.contains("method"));
    EXPECT_FALSE(data.contains("params"));
    // The start and stop frames carry only their type and id, with no data key.
    const DebugReportStartMessage start("r1");
    EXPECT_EQ(start.jsonMessage()["type"], "debug_report_start");
    EXPECT_FALSE(start.jsonMessage().contains("debug_report_data"));
    EXPECT_EQ(DebugReportStopMessage("r1").jsonMessage()["type"], "debug_report_stop");
}

TEST(SignallingRequests, CauseCodesAndGatewayStatesFromRawValues)
{
    // 16 and 608 map to named codes, while 0 maps to none.
    EXPECT_EQ(causeCodeFromRaw(16), CauseCode::NORMAL_CLEARING);
    EXPECT_EQ(causeCodeFromRaw(608), CauseCode::INVALID_GATEWAY);
    EXPECT_FALSE(causeCodeFromRaw(0));
    EXPECT_EQ(name(CauseCode::ORIGINATOR_CANCEL), "ORIGINATOR_CANCEL");
    EXPECT_EQ(gatewayStateFromRawValue("REGED"), GatewayStates::REGED);
    EXPECT_EQ(gatewayStateFromRawValue("FAIL_WAIT"), GatewayStates::FAIL_WAIT);
    // State names match case-sensitively, so lowercase text gives none.
    EXPECT_FALSE(gatewayStateFromRawValue("reged"));
    EXPECT_EQ(rawValue(GatewayStates::NOREG), "NOREG");
}

TEST(CustomHeaderData, DecodesTheHeadersOfAnInviteAndKeepsTheLastOfADuplicateName)
{
    const QString invite = R"({"jsonrpc":"2.0","id":"1","method":"zuzida_rtc.invite","params":{"sdp":"v=0",
        "dialogParams":{"custom_headers":[{"name":"X-A","value":"1"},{"name":"X-A","value":"2"},{"name":"X-B","value":""}]}}})";
    const CustomHeaderData data = CustomHeaderData::decode(invite);
    EXPECT_EQ(data.method, "zuzida_rtc.invite");
    EXPECT_EQ(data.params.dialogParams.custom_headers.size(), 3);
    // Three headers decode, but headers() keeps one value per name: the later "2" for X-A. X-B's
    // empty value is kept.
    EXPECT_EQ(data.headers(), (CustomHeaders {{"X-A", "2"}, {"X-B", ""}}));
    // Encoding to JSON and decoding back gives an equal value.
    EXPECT_EQ(CustomHeaderData::fromJson(data.toJson()), data);
}

TEST(CustomHeaderData, AnyMissingKeyFailsTheDecoding)
{
    // The first four texts have, in turn, no custom_headers, no dialogParams, no jsonrpc, and a
    // header without a value. The last is a JSON array instead of an object.
    const QString texts[] = {
        R"({"jsonrpc":"2.0","method":"zuzida_rtc.invite","params":{"dialogParams":{}}})",
        R"({"jsonrpc":"2.0","method":"zuzida_rtc.invite","params":{}})",
        R"({"method":"zuzida_rtc.invite","params":{"dialogParams":{"custom_headers":[]}}})",
        R"({"jsonrpc":"2.0","method":"m","params":{"dialogParams":{"custom_headers":[{"name":"X"}]}}})",
        R"([1])",
    };
    for (const QString& text : texts)
        EXPECT_THROW(CustomHeaderData::decode(text), JsonDecodingError) << text.toStdString();
}
