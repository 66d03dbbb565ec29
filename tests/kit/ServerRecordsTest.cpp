/*
 * Tests how JSON replies from the server are read into the Me, CallStatus, IncomingCall and
 * VoiceToken records through readBody, which yields an empty optional when a reply does not read.
 * The reading is strict: a required key that is missing, null or of the wrong JSON type fails the
 * whole record, while unknown keys are ignored and optional keys may be absent. The tests also
 * cover how the stored state text maps to a phase enumeration, which call ids pass isValidID,
 * equality that treats canonically equivalent text as equal, and writing back with snake_case keys
 * that leaves absent optionals out.
 */
#include "kit/CallStatus.h"
#include "kit/IncomingCall.h"
#include "kit/Me.h"
#include "kit/VoiceToken.h"

#include "KitPrinters.h"
#include "support/RecordTesting.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace kit;
using support::readBody;
using support::readObject;

namespace {

// Shared reply that several tests read or rebuild. It carries a "team" key that Me is expected to
// ignore, and "console" set to true.
const QByteArray meBody = R"({
    "user": {"id": "u1", "username": "amorgan", "name": "Alex Morgan", "role": "operator"},
    "extension": {"id": "e1", "number": "200", "display_name": "Alex Morgan"},
    "device": {"id": "d1", "kind": "macos", "label": "Alex's desk"},
    "console": true,
    "team": "front desk"
})";

} // namespace

// Nested objects are read into sub-records, and the snake_case "display_name" key fills
// displayName.
TEST(ServerRecords, MeReadsEveryFieldAndIgnoresUnknownKeys)
{
    const std::optional<Me> me = readBody<Me>(meBody);
    ASSERT_TRUE(me);
    EXPECT_EQ(me->user.username, QStringLiteral("amorgan"));
    EXPECT_EQ(me->user.role, QStringLiteral("operator"));
    EXPECT_EQ(me->extension.number, QStringLiteral("200"));
    EXPECT_EQ(me->extension.displayName, QStringLiteral("Alex Morgan"));
    EXPECT_EQ(me->device.label, QStringLiteral("Alex's desk"));
    EXPECT_EQ(me->console, true);
}

// "console" is absent here as well, which the next test shows is allowed, so the missing device
// label alone makes the whole Me fail instead of giving a partly filled record.
TEST(ServerRecords, MeFailsWholeWhenANestedFieldIsMissing)
{
    EXPECT_FALSE(readBody<Me>(R"({"user": {"id": "u1", "username": "a", "name": "A", "role": "r"},
        "extension": {"id": "e1", "number": "200", "display_name": "A"},
        "device": {"id": "d1", "kind": "macos"}})"));
}

TEST(ServerRecords, MeConsoleIsOfferedOnlyWhenTrue)
{
    // An Undefined console means the key is left out of the body, and an empty expected value
    // means the field reads as absent.
    struct Case {
        QJsonValue console;
        std::optional<bool> expected;
    };
    // Both a missing key and an explicit null read as an absent console. Only a real Boolean is
    // kept, and the number 1 makes the read fail.
    const Case cases[] = {{QJsonValue::Undefined, std::nullopt}, {QJsonValue::Null, std::nullopt},
        {false, false}, {true, true}, {1, std::nullopt}};
    for (const Case& c : cases) {
        // Each case starts again from a fresh copy of meBody, so an earlier insert never carries
        // over.
        QJsonObject object = json::parseObject(meBody);
        object.remove(QStringLiteral("console"));
        if (!c.console.isUndefined())
            object.insert(QStringLiteral("console"), c.console);
        // The edited object is written back to bytes because readBody takes the raw reply, just as
        // it would come from the server.
        const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
        const std::optional<Me> me = readBody<Me>(body);
        // A number is no Boolean: the whole reply fails.
        ASSERT_EQ(me.has_value(), !c.console.isDouble()) << body.constData();
        if (me) {
            EXPECT_EQ(me->console, c.expected) << body.constData();
        }
    }
}

TEST(ServerRecords, CallStatusReadsStrictly)
{
    struct Case {
        const char* body;
        bool reads;
    };
    // held_by_me is required and must be a Boolean, though the camelCase heldByMe is read too. A
    // null transfer counts as absent, but a transfer present as an object needs both target and
    // answered. The slot must be a string, a top-level array or an empty body fails, and unknown
    // keys such as "extra" are ignored.
    const Case cases[] = {
        {R"({"id":"c1","state":"talking","held_by_me":false})", true},
        {R"({"id":"c1","state":"talking","heldByMe":true})", true},
        {R"({"id":"c1","state":"talking","held_by_me":1})", false},
        {R"({"id":"c1","state":"talking","held_by_me":"false"})", false},
        {R"({"id":"c1","state":"talking"})", false},
        {R"({"id":"c1","state":"talking","held_by_me":null})", false},
        {R"({"id":"c1","state":null,"held_by_me":false})", false},
        {R"({"id":7,"state":"talking","held_by_me":false})", false},
        {R"({"id":"c1","state":"talking","held_by_me":false,"transfer":null})", true},
        {R"({"id":"c1","state":"talking","held_by_me":false,"transfer":{}})", false},
        {R"({"id":"c1","state":"talking","held_by_me":false,"transfer":{"target":"201"}})", false},
        {R"({"id":"c1","state":"talking","held_by_me":false,"transfer":"201"})", false},
        {R"({"id":"c1","state":"talking","held_by_me":false,"transfer":{"target":"201","answered":true}})",
            true},
        {R"({"id":"c1","state":"parked","held_by_me":false,"slot":"701"})", true},
        {R"({"id":"c1","state":"parked","held_by_me":false,"slot":701})", false},
        {R"({"id":"c1","state":"talking","held_by_me":false,"extra":[1,2]})", true},
        {R"(["id"])", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readBody<CallStatus>(c.body).has_value(), c.reads) << c.body;
}

TEST(ServerRecords, CallStatusTransferAndSlotAreOptional)
{
    // Neither transfer nor slot is given here, so both read as std::nullopt.
    const auto plain = readBody<CallStatus>(R"({"id":"c1","state":"held","held_by_me":true})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->transfer, std::nullopt);
    EXPECT_EQ(plain->slot, std::nullopt);
    EXPECT_TRUE(plain->heldByMe);

    const auto consulting = readBody<CallStatus>(
        R"({"id":"c1","state":"consulting","held_by_me":false,"transfer":{"target":"201","answered":false}})");
    ASSERT_TRUE(consulting);
    EXPECT_EQ(consulting->transfer, (CallStatus::Transfer {QStringLiteral("201"), false}));
}

TEST(ServerRecords, CallStatusPhaseReadsTheStateWord)
{
    struct Case {
        const char* state;
        CallStatus::State phase;
    };
    // Only the exact lowercase words map to a named phase. An unknown word, a capitalised word or
    // the empty string falls to other, and reading still succeeds.
    const Case cases[] = {
        {"talking", CallStatus::State::talking},
        {"held", CallStatus::State::held},
        {"consulting", CallStatus::State::consulting},
        {"parked", CallStatus::State::parked},
        {"other", CallStatus::State::other},
        {"ringing", CallStatus::State::other},
        {"Held", CallStatus::State::other},
        {"", CallStatus::State::other},
    };
    for (const Case& c : cases) {
        const auto status = readBody<CallStatus>(
            QByteArray(R"({"id":"c1","held_by_me":false,"state":")") + c.state + "\"}");
        ASSERT_TRUE(status) << c.state;
        // The record keeps the raw state text as sent, while phase() is worked out from it.
        EXPECT_EQ(status->state, QString::fromUtf8(c.state));
        EXPECT_EQ(status->phase(), c.phase) << c.state;
    }
}

TEST(ServerRecords, IncomingCallPhaseIsEndedForAnyOtherWord)
{
    struct Case {
        const char* state;
        IncomingCall::State phase;
    };
    // Unlike CallStatus, there is no separate other phase: anything but the three exact words,
    // "missed" and "Ringing" included, counts as ended.
    const Case cases[] = {
        {"ringing", IncomingCall::State::ringing},
        {"answered", IncomingCall::State::answered},
        {"ended", IncomingCall::State::ended},
        {"missed", IncomingCall::State::ended},
        {"Ringing", IncomingCall::State::ended},
    };
    for (const Case& c : cases) {
        const auto call = readBody<IncomingCall>(QByteArray(R"({"id":"i1","state":")") + c.state + "\"}");
        ASSERT_TRUE(call) << c.state;
        EXPECT_EQ(call->phase(), c.phase) << c.state;
        // No "from" key is sent, so the caller reads as absent.
        EXPECT_EQ(call->from, std::nullopt);
    }
}

TEST(ServerRecords, IncomingCallIdsThatMayStandInAPath)
{
    struct Case {
        QString id;
        bool valid;
    };
    // An empty id fails, and 64 characters pass where 65 fail. Among these cases only ASCII
    // letters, digits, '_' and '-' pass. Spaces, '/', '.', '..', '?', '%' and the accented letter
    // are all rejected.
    const Case cases[] = {
        {QString(), false},
        {QString(64, QLatin1Char('a')), true},
        {QString(65, QLatin1Char('a')), false},
        {QStringLiteral("Call_42-xY"), true},
        {QStringLiteral("a b"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a.b"), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a?b"), false},
        {QStringLiteral("%2F"), false},
        {QStringLiteral("caf\u00e9"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IncomingCall::isValidID(c.id), c.valid) << c.id.toStdString();
}

TEST(ServerRecords, EnumerationsConvertFromTheirExactText)
{
    // Conversion is case-sensitive, and it is tied to each enumeration's own words. "ringing" is
    // an IncomingCall state but not a CallStatus one.
    EXPECT_EQ(fromRawText<CallStatus::State>(u"parked"), CallStatus::State::parked);
    EXPECT_EQ(fromRawText<CallStatus::State>(u"Parked"), std::nullopt);
    EXPECT_EQ(fromRawText<CallStatus::State>(u"ringing"), std::nullopt);
    EXPECT_EQ(fromRawText<IncomingCall::State>(u"answered"), IncomingCall::State::answered);
    EXPECT_EQ(rawText(CallStatus::State::consulting), QStringLiteral("consulting"));
    EXPECT_EQ(rawText(IncomingCall::State::ended), QStringLiteral("ended"));
}

TEST(ServerRecords, InitialisersStoreTheStateText)
{
    const CallStatus status(QStringLiteral("c1"), CallStatus::State::held, true);
    EXPECT_EQ(status.state, QStringLiteral("held"));
    EXPECT_EQ(status.phase(), CallStatus::State::held);
    // The constructor accepts "x y", an id that isValidID rejects, so ids are checked apart from
    // construction.
    const IncomingCall ended(QStringLiteral("x y"), IncomingCall::State::ended);
    EXPECT_EQ(ended.state, QStringLiteral("ended"));
    EXPECT_EQ(ended.from, std::nullopt);
}

TEST(ServerRecords, VoiceTokenKeepsSixtyFourBitLifetimes)
{
    // 9007199254740993 is 2^53 + 1, which a double would round to 2^53. Reading it exactly shows
    // the lifetime is kept as a 64-bit integer.
    const auto token = readBody<VoiceToken>(
        R"({"provider":"zuzida","token":"t","sip_user":"sip200","expires_in":9007199254740993})");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->expiresIn, Q_INT64_C(9007199254740993));
    EXPECT_EQ(token->sipUser, QStringLiteral("sip200"));
    // A fractional number and a numeric string are both refused for expires_in.
    EXPECT_FALSE(
        readBody<VoiceToken>(R"({"provider":"zuzida","token":"t","sip_user":"s","expires_in":3.5})"));
    EXPECT_FALSE(
        readBody<VoiceToken>(R"({"provider":"zuzida","token":"t","sip_user":"s","expires_in":"600"})"));
}

TEST(ServerRecords, AbsentOptionalsDifferFromEmptyOrFalseOnes)
{
    const CallStatus withoutSlot(QStringLiteral("c1"), CallStatus::State::parked, false);
    CallStatus withSlot = withoutSlot;
    // An empty slot string is present, so it is not equal to an absent slot.
    withSlot.slot = QString();
    EXPECT_NE(withoutSlot, withSlot);
    withSlot.slot = QStringLiteral("701");
    EXPECT_NE(withoutSlot, withSlot);

    Me unset = *readBody<Me>(meBody);
    // An absent console and false are distinct values of the optional, so the two records differ.
    unset.console.reset();
    Me offFalse = unset;
    offFalse.console = false;
    EXPECT_NE(unset, offFalse);
    EXPECT_EQ(unset, unset);
}

TEST(ServerRecords, TextsCompareByCanonicalEquivalence)
{
    const QString composed = QStringLiteral("Jos\u00e9");
    const QString decomposed = QStringLiteral("Jose\u0301");
    // The two spellings differ as raw QStrings. The record comparison below must still treat them
    // as equal.
    ASSERT_NE(composed, decomposed);

    Me a = *readBody<Me>(meBody);
    Me b = a;
    a.user.name = composed;
    b.user.name = decomposed;
    // The composed and decomposed forms of the accented name compare equal, but dropping the
    // accent makes a different name.
    EXPECT_EQ(a, b);
    b.user.name = QStringLiteral("Jose");
    EXPECT_NE(a, b);

    const CallStatus::Transfer composedTarget {composed, false};
    const CallStatus::Transfer decomposedTarget {decomposed, false};
    // Canonical equivalence also holds for text nested inside an optional transfer.
    EXPECT_EQ(CallStatus(QStringLiteral("c1"), CallStatus::State::consulting, false, composedTarget),
        CallStatus(QStringLiteral("c1"), CallStatus::State::consulting, false, decomposedTarget));
}

TEST(ServerRecords, WritingUsesSnakeCaseKeysAndLeavesAbsentOptionalsOut)
{
    const CallStatus status(QStringLiteral("c1"), CallStatus::State::held, true);
    // The absent transfer and slot do not appear as keys at all, rather than as nulls.
    EXPECT_EQ(status.toJson(), json::parseObject(R"({"id":"c1","state":"held","held_by_me":true})"));

    const CallStatus parked(QStringLiteral("c2"), CallStatus::State::consulting, false,
        CallStatus::Transfer {QStringLiteral("201"), true}, QStringLiteral("701"));
    EXPECT_EQ(parked.toJson(), json::parseObject(R"({"id":"c2","state":"consulting","held_by_me":false,
        "transfer":{"target":"201","answered":true},"slot":"701"})"));

    const IncomingCall call(QStringLiteral("i1"), IncomingCall::State::ringing,
        IncomingCall::Caller {QStringLiteral("+15550100"), QStringLiteral("Harbour Freight")});
    // Writing then reading gives back an equal record, which checks that the keys toJson writes
    // are the ones readBody reads.
    EXPECT_EQ(readBody<IncomingCall>(QJsonDocument(call.toJson()).toJson()), call);

    const Me me = *readBody<Me>(meBody);
    EXPECT_EQ(me.toJson().value(QStringLiteral("extension")).toObject().value(QStringLiteral("display_name")),
        QJsonValue(QStringLiteral("Alex Morgan")));
    EXPECT_EQ(readBody<Me>(QJsonDocument(me.toJson()).toJson()), me);

    const VoiceToken token {QStringLiteral("zuzida"), QStringLiteral("t"), QStringLiteral("sip200"), 600};
    EXPECT_EQ(token.toJson(),
        json::parseObject(R"({"provider":"zuzida","token":"t","sip_user":"sip200","expires_in":600})"));
}
