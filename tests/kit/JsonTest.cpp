/*
 * Tests the JSON helpers. These cover key conversion between camel-case field names and snake-case
 * keys, and strictly typed reads. They also cover the 64-bit integer range, whole-second internet
 * date-times, the Reader's required and optional lookups, and text comparison by canonical
 * equivalence. Each rejection is expected as a CorvaneError of kind badReply, thrown by
 * parseObject or by read.
 */
#include "kit/Json.h"

#include <gtest/gtest.h>

using namespace kit;

namespace {

// Wraps a fragment as the value of member "v" so that scalars and arrays can go through
// parseObject, which takes only objects; a fragment parseObject refuses throws from here.
QJsonValue valueOf(const char* json)
{
    return json::parseObject(QByteArray("{\"v\":") + json + "}").value(QStringLiteral("v"));
}

// Answers false only for a CorvaneError of kind badReply; any other exception escapes and fails
// the test, and an error of another kind fails the expectation.
template <typename T> bool reads(const char* json)
{
    try {
        json::read<T>(valueOf(json));
        return true;
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::badReply);
        return false;
    }
}

} // namespace

// Each row must convert both ways. Each capital becomes an underscore and the lowercase letter,
// and a digit stays inside its word, so "unseen2Count" gives "unseen2_count".
TEST(Json, KeysConvertBetweenFieldNamesAndSnakeCase)
{
    struct Case {
        const char* field;
        const char* key;
    };
    const Case cases[] = {
        {"heldByMe", "held_by_me"},
        {"displayName", "display_name"},
        {"id", "id"},
        {"sipUser", "sip_user"},
        {"expiresIn", "expires_in"},
        {"appVersion", "app_version"},
        {"unseen2Count", "unseen2_count"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::snakeCase(QString::fromLatin1(c.field)), QLatin1String(c.key)) << c.field;
        EXPECT_EQ(json::fieldName(QString::fromLatin1(c.key)), QLatin1String(c.field)) << c.key;
    }
}

// Nothing is coerced. A number is not a bool, digits in a string are not an integer, and a
// fraction or a value like 1e30 is not a qint64. A list fails if any element fails, and an empty
// list reads.
TEST(Json, ValuesMustHaveTheirExactType)
{
    EXPECT_TRUE(reads<bool>("true"));
    EXPECT_FALSE(reads<bool>("1"));
    EXPECT_FALSE(reads<bool>("\"true\""));
    EXPECT_TRUE(reads<QString>("\"x\""));
    EXPECT_FALSE(reads<QString>("3"));
    EXPECT_TRUE(reads<qint64>("42"));
    EXPECT_FALSE(reads<qint64>("4.5"));
    EXPECT_FALSE(reads<qint64>("\"42\""));
    EXPECT_FALSE(reads<qint64>("1e30"));
    EXPECT_FALSE(reads<QList<qint64>>("[1,\"2\"]"));
    EXPECT_TRUE(reads<QList<qint64>>("[]"));
}

// 9007199254740993 is 2^53 + 1, the first integer a double cannot hold, so reading it exactly
// shows integers are never passed through a double.
TEST(Json, IntegersKeepAllSixtyFourBits)
{
    EXPECT_EQ(json::read<qint64>(valueOf("9007199254740993")), Q_INT64_C(9007199254740993));
    EXPECT_EQ(json::read<qint64>(valueOf("-9223372036854775808")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(json::read<qint64>(valueOf("0")), 0);
    EXPECT_EQ(json::read<qint64>(valueOf("1")), 1);
}

TEST(Json, IntegersOutsideSixtyFourBitsFailTheReply)
{
    // Each value lies just past or far past the qint64 range, some nested in an array or an
    // object. parseObject must refuse them itself, so such a number anywhere in a body fails the
    // whole reply.
    for (const char* json : {"-9223372036854775809", "-9223372036854776000", "9223372036854775808",
             "18446744073709551616", "[1,-99999999999999999999]", R"({"deep":-9223372036854775809})"}) {
        EXPECT_FALSE(reads<qint64>(json)) << json;
        EXPECT_THROW(json::parseObject(QByteArray("{\"v\":") + json + "}"), CorvaneError) << json;
    }
    // Digits in a string are text.
    EXPECT_EQ(json::read<QString>(valueOf("\"-9223372036854775809\"")), "-9223372036854775809");
}

TEST(Json, DatesAreInternetDateTimesToWholeSeconds)
{
    struct Case {
        const char* json;
        bool valid;
    };
    // An offset is required, and fractional seconds or a space separator are refused. Hours,
    // minutes and offsets are range-checked. The year bounds apply in UTC:
    // 9999-12-31T23:30:00-01:00 is 00:30 UTC in year 10000 and is refused, while +01:00 moves it
    // back to 22:30 UTC. Likewise 0001-01-01T00:30:00+01:00 falls in year 0.
    const Case cases[] = {
        {"\"2024-05-01T09:30:00Z\"", true},
        {"\"2024-05-01T11:30:00+02:00\"", true},
        {"\"2024-05-01T09:30:00\"", false},
        {"\"2024-05-01T09:30:00.123Z\"", false},
        {"\"2024-05-01 09:30:00Z\"", false},
        {"\"2024-13-01T09:30:00Z\"", false},
        {"\"2024-05-01T23:59:59Z\"", true},
        {"\"2024-05-01T24:00:00Z\"", false},
        {"\"2024-05-01T23:60:00Z\"", false},
        {"\"2024-05-01T09:30:00+24:00\"", false},
        {"\"\"", false},
        {"1714555800", false},
        // The instant must lie within the years a date is written in (0001 to 9999, in UTC).
        {"\"9999-12-31T23:59:59Z\"", true},
        {"\"9999-12-31T23:30:00+01:00\"", true},
        {"\"9999-12-31T23:30:00-01:00\"", false},
        {"\"0001-01-01T00:00:00Z\"", true},
        {"\"0001-01-01T00:30:00-01:00\"", true},
        {"\"0001-01-01T00:30:00+01:00\"", false},
        {"\"0000-06-01T00:00:00Z\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(reads<QDateTime>(c.json), c.valid);
        if (!c.valid)
            continue;
        // Every date read is written as a text that reads back as the same instant.
        const QDateTime date = json::read<QDateTime>(valueOf(c.json));
        // The date read is written and read again; this must give the same instant.
        EXPECT_EQ(json::read<QDateTime>(QJsonValue(json::writeDate(date))), date);
    }

    // "+02:00" and "Z" forms of one instant compare equal, and writeDate writes the instant in UTC
    // with a trailing "Z".
    const QDateTime zulu = json::read<QDateTime>(valueOf("\"2024-05-01T09:30:00Z\""));
    EXPECT_EQ(json::read<QDateTime>(valueOf("\"2024-05-01T11:30:00+02:00\"")), zulu);
    EXPECT_EQ(json::writeDate(zulu), QStringLiteral("2024-05-01T09:30:00Z"));
}

TEST(Json, RequiredAndOptionalFields)
{
    // The object holds a snake-case key, a null and a camel-case key. The lookups show a field is
    // found under its snake-case key or under its name as written. Null counts as absent for
    // optional and as missing for required. A present value of the wrong type throws even through
    // optional.
    const json::Reader reader(json::parseObject(R"({"held_by_me":true,"slot":null,"heldElsewhere":false})"));
    EXPECT_TRUE(reader.required<bool>(u"heldByMe"));
    EXPECT_FALSE(reader.required<bool>(u"heldElsewhere"));
    EXPECT_EQ(reader.optional<QString>(u"slot"), std::nullopt);
    EXPECT_EQ(reader.optional<QString>(u"missing"), std::nullopt);
    EXPECT_THROW(reader.required<QString>(u"slot"), CorvaneError);
    EXPECT_THROW(reader.required<QString>(u"missing"), CorvaneError);
    EXPECT_THROW(reader.optional<QString>(u"heldByMe"), CorvaneError);
}

// Only a complete JSON object parses: empty text, an array, null, truncated JSON or HTML all
// throw.
TEST(Json, BodiesThatAreNotObjectsAreBadReplies)
{
    for (const char* body : {"", "[]", "null", "{", "<html></html>"})
        EXPECT_THROW(json::parseObject(body), CorvaneError) << body;
}

// The composed and decomposed spellings differ as QString but are canonically the same text. A
// missing optional differs from a present empty string. sameFields applies the same comparison
// member by member over tuples.
TEST(Json, TextComparesByCanonicalEquivalence)
{
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    ASSERT_NE(composed, decomposed);
    EXPECT_TRUE(json::same(composed, decomposed));
    EXPECT_FALSE(json::same(QStringLiteral("cafe"), decomposed));
    EXPECT_FALSE(json::same(std::optional<QString>(), std::optional<QString>(QString())));
    EXPECT_TRUE(
        json::sameFields(std::make_tuple(composed, qint64(1)), std::make_tuple(decomposed, qint64(1))));
}
