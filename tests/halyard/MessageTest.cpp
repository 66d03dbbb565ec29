/*
 * Tests for the signalling message envelope: method wire names, how a Message built from params
 * and an optional method is written as JSON-RPC, and how decode reads text back into a Message.
 * The helpers turn encoded text back into a JSON object, check ids against the lowercase UUID
 * pattern, and build a token login. A LogCapture in a test collects what encode and decode log.
 * That lets a test check that credentials stay out of the log while the encoded text still carries
 * them.
 */
#include "LogCapture.h"

#include <Halyard/signalling/ByeMessage.h>
#include <Halyard/signalling/LoginMessage.h>
#include <Halyard/signalling/Message.h>
#include <Halyard/signalling/ModifyMessage.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>
#include <gtest/gtest.h>

using halyard::Message;
using halyard::Method;

namespace {
// A failed parse or a non-object document gives an empty object here, so a broken encode shows up
// as missing keys instead of an exception.
QJsonObject parse(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

bool isLowerCaseUuid(const QString& id)
{
    // Anchored at both ends, so uppercase hex digits, braces or any extra text all fail; the
    // groups must be exactly 8-4-4-4-12 hex digits.
    return QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
        .match(id)
        .hasMatch();
}

// The session id is a fixed placeholder, because only the token credential matters to the tests
// that use this.
halyard::LoginMessage tokenLogin(const QString& token)
{
    halyard::LoginMessage::Parameters parameters;
    parameters.credentials = halyard::LoginMessage::TokenLogin {token};
    parameters.sessionId = "session";
    return halyard::LoginMessage(parameters);
}
} // namespace

TEST(Method, WireNamesRoundTripAndAreCaseSensitive)
{
    // Treats the methods as the integers 0 through END_OF_CANDIDATES; each one must map to a name
    // that maps back to it, and streaming i names the value that failed.
    for (int i = 0; i <= static_cast<int>(Method::END_OF_CANDIDATES); ++i) {
        const auto method = static_cast<Method>(i);
        EXPECT_EQ(halyard::methodFromWireName(halyard::wireName(method)), method) << i;
    }
    // The spot checks mix underscore and camel case, and one name has no prefix, so a maintainer
    // cannot derive wire names from the enum names.
    EXPECT_EQ(halyard::wireName(Method::PING), "zuzida_rtc.ping");
    EXPECT_EQ(halyard::wireName(Method::ATTACH_CALL), "zuzida_rtc.attachCalls");
    EXPECT_EQ(halyard::wireName(Method::DISABLE_PUSH), "zuzida_rtc.disable_push_notification");
    EXPECT_EQ(halyard::wireName(Method::END_OF_CANDIDATES), "zuzida_rtc.endOfCandidates");
    EXPECT_EQ(halyard::wireName(Method::ECHO), "echo");
    // Lookup is exact: an upper-cased name or a different capital letter gives no method at all.
    EXPECT_FALSE(halyard::methodFromWireName("LOGIN"));
    EXPECT_FALSE(halyard::methodFromWireName("zuzida_rtc.Bye"));
}

TEST(Message, IdentifiedMethodsCarryTheClientIdentityReplacingTheCallersValues)
{
    LogCapture capture;
    // The caller's own version "1" is replaced by the client's version, while an unrelated key
    // such as x passes through unchanged.
    const Message login(QJsonObject {{"mobile_sdk_version", "1"}, {"x", 1}}, Method::LOGIN);
    const QJsonObject sent = parse(*login.encode());
    EXPECT_EQ(sent["jsonrpc"], "2.0");
    EXPECT_EQ(sent["method"], "login");
    EXPECT_EQ(sent["params"].toObject(),
        (QJsonObject {{"mobile_sdk_name", "webrtc-ios"}, {"mobile_sdk_version", "4.2.3"}, {"x", 1}}));
    // params() returns the merged object that was sent, not the object given to the constructor.
    EXPECT_EQ(login.params(), sent["params"].toObject());

    // The identity depends on the method, not on whether params were given; each of these six
    // gains it even from empty params.
    for (const Method method : {Method::ANONYMOUS_LOGIN, Method::ANSWER, Method::INVITE, Method::ATTACH,
             Method::ATTACH_CALL, Method::DISABLE_PUSH})
        EXPECT_TRUE(Message({}, method).params()->contains("mobile_sdk_name"));
    // Each of these five stays without the identity, even though they are built the same way as
    // the six above.
    for (const Method method : {Method::BYE, Method::MODIFY, Method::PING, Method::CANDIDATE, Method::INFO})
        EXPECT_FALSE(Message({}, method).params()->contains("mobile_sdk_name"));
    // The message subclasses for bye and modify follow the same rule as Message built directly.
    const halyard::ByeMessage bye("s", halyard::CauseCode::NORMAL_CLEARING, QUuid::createUuid());
    EXPECT_FALSE(bye.params()->contains("mobile_sdk_version"));
    const halyard::ModifyMessage modify("s", "C", halyard::ModifyAction::hold);
    EXPECT_FALSE(modify.params()->contains("mobile_sdk_name"));
}

TEST(Message, IdsAreFreshLowerCaseUuids)
{
    const Message first({}, Method::PING);
    const Message second({}, Method::PING);
    // Each construction draws a new id, so two otherwise identical pings still differ.
    EXPECT_NE(first.id(), second.id());
    EXPECT_TRUE(isLowerCaseUuid(first.id())) << first.id().toStdString();
    // A default-constructed message gets an id in the same form.
    EXPECT_TRUE(isLowerCaseUuid(Message().id()));
    // The id written into the JSON is the same string that id() returns.
    EXPECT_EQ(first.jsonMessage()["id"], first.id());
}

TEST(Message, WithoutAMethodThereIsNoMethodKey)
{
    // An explicit nullopt method leaves out the method key, but params are still written.
    const Message request(QJsonObject {{"a", 1}}, std::nullopt);
    EXPECT_FALSE(request.jsonMessage().contains("method"));
    EXPECT_EQ(request.jsonMessage()["params"].toObject(), QJsonObject({{"a", 1}}));
    const Message envelope;
    // QJsonObject keys come back sorted, so this compares against alphabetical order; the empty
    // envelope has no params key at all.
    EXPECT_EQ(envelope.jsonMessage().keys(), QStringList({"id", "jsonrpc"}));
}

TEST(Message, EncodeLogMasksCredentialsButTheTextCarriesThem)
{
    LogCapture capture;
    const std::optional<QString> text = tokenLogin("voice-token-123").encode();
    ASSERT_TRUE(text);
    EXPECT_EQ(parse(*text)["params"].toObject()["login_token"], "voice-token-123");
    // The encode marker proves that a log line was written, so the absent token below shows
    // masking and not a missing log.
    EXPECT_TRUE(capture.sink->contains("Message:: encode() {"));
    EXPECT_FALSE(capture.sink->contains("voice-token-123"));
}

TEST(Message, DecodeReadsEachKeyOnlyWithItsType)
{
    LogCapture capture;
    // A numeric id is not read as a string, so id() is empty, while the method still decodes.
    const auto numericId = Message::decode(R"({"id": 7, "method": "zuzida_rtc.bye"})");
    ASSERT_TRUE(numericId);
    EXPECT_EQ(numericId->id(), "");
    EXPECT_EQ(numericId->method(), Method::BYE);

    // An unknown method name gives no method, but every other key is still read by its own type.
    const auto unknown = Message::decode(
        R"({"id":"a","method":"zuzida_rtc.nope","params":{"p":1},"result":"text","error":{"code":1},"voice_sdk_id":"v"})");
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->method());
    EXPECT_EQ(unknown->id(), "a");
    EXPECT_EQ(unknown->params(), QJsonObject({{"p", 1}}));
    // result is kept only when it is an object; a string result is dropped from result() but stays
    // in the raw JSON.
    EXPECT_FALSE(unknown->result());
    EXPECT_EQ(unknown->jsonMessage()["result"], "text");
    EXPECT_EQ(unknown->serverError(), QJsonObject({{"code", 1}}));
    EXPECT_EQ(unknown->voiceSdkId(), "v");

    // A numeric voice_sdk_id is dropped; params absent from the text stay absent rather than
    // becoming an empty object.
    const auto answer
        = Message::decode(R"({"jsonrpc":"2.0","id":"b","result":{"sessid":"s"},"voice_sdk_id":3})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result(), QJsonObject({{"sessid", "s"}}));
    EXPECT_FALSE(answer->voiceSdkId());
    EXPECT_FALSE(answer->params());
    EXPECT_TRUE(capture.sink->contains("Message:: decode() {"));
}

TEST(Message, DecodeRejectsAnythingButAnObject)
{
    // An array, a bare string, malformed text and empty text each fail. Each leaves exactly one
    // log line, ending in the error marker.
    for (const QString text : {"[1]", "\"text\"", "{not json", ""}) {
        LogCapture capture;
        EXPECT_FALSE(Message::decode(text)) << text.toStdString();
        const QStringList lines = capture.sink->lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].endsWith("🚫 Message:: decode() error\n"));
    }
}

TEST(Message, DecodeLogMasksCredentials)
{
    LogCapture capture;
    // The decode log shows params, but the passwd value inside them must be masked.
    EXPECT_TRUE(Message::decode(R"({"id":"a","params":{"passwd":"hunter2"}})"));
    EXPECT_FALSE(capture.sink->contains("hunter2"));
}
