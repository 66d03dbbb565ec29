// Captured log lines and their context values as the call report writes and reads them.
#include "ReportPrinters.h"

#include <Halyard/diagnostics/LogEntry.h>
#include <Halyard/diagnostics/ReportTime.h>

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using halyard::AnyCodable;
using halyard::LogEntry;

namespace {

using Context = QMap<QString, AnyCodable>;

// The JSON of one value, as the element of an array so that scalars print too; none when it fails.
std::optional<QByteArray> jsonOf(const AnyCodable& value)
{
    try {
        return QJsonDocument(QJsonArray {value.toJson()}).toJson(QJsonDocument::Compact);
    } catch (const halyard::ReportEncodingError&) {
        return std::nullopt;
    }
}

struct WriteCase {
    const char* name;
    QVariant value;
    std::optional<QByteArray> expected;
};

TEST(AnyCodable, WritesJsonKindsAndNullForAnythingElse)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const WriteCase cases[] = {
        {"integer", qint64(3), "[3]"},
        {"largest integer", std::numeric_limits<qint64>::max(), "[9223372036854775807]"},
        {"float", 2.5, "[2.5]"},
        {"flag", true, "[true]"},
        {"text", QStringLiteral("a\"b"), R"(["a\"b"])"},
        {"list", QVariantList {qint64(1), QStringLiteral("x"), QVariantList {false}}, R"([[1,"x",[false]]])"},
        {"object", QVariantMap {{"a", QVariantMap {{"b", 0.5}}}}, R"([{"a":{"b":0.5}}])"},
        {"hash", QVariantHash {{"k", qint64(-1)}}, R"([{"k":-1}])"},
        {"null", QVariant(), "[null]"},
        // The natural QVariantMap{{"n", 5}} holds an int: every integer width and float is a number.
        {"32-bit integer", int(3), "[3]"},
        {"negative 32-bit integer", std::numeric_limits<int>::min(), "[-2147483648]"},
        {"unsigned 32-bit integer", std::numeric_limits<uint>::max(), "[4294967295]"},
        {"16-bit integers", QVariantList {QVariant::fromValue(short(-7)), QVariant::fromValue(ushort(65535))},
            "[[-7,65535]]"},
        {"8-bit integers", QVariantList {QVariant::fromValue(qint8(-8)), QVariant::fromValue(quint8(200))},
            "[[-8,200]]"},
        {"long", QVariant::fromValue(long(-5)), "[-5]"},
        {"unsigned 64-bit within range", quint64(42), "[42]"},
        {"unsigned 64-bit past the signed range", std::numeric_limits<quint64>::max(),
            "[18446744073709552000]"},
        {"32-bit float", 2.5f, "[2.5]"},
        {"32-bit float not a number", std::numeric_limits<float>::quiet_NaN(), std::nullopt},
        {"a map as a caller writes it", QVariantMap {{"n", 5}}, R"([{"n":5}])"},
        {"date", QDateTime::fromSecsSinceEpoch(0), "[null]"},
        {"list holding a date", QVariantList {QDate(2024, 1, 1), qint64(2)}, "[[null,2]]"},
        {"not a number", nan, std::nullopt},
        {"infinity deep inside", QVariantMap {{"a", QVariantList {qint64(1), HUGE_VAL}}}, std::nullopt},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsonOf(AnyCodable(c.value)), c.expected);
    }
}

struct ReadCase {
    QByteArray json; // one element of an array
    QVariant expected;
};

TEST(AnyCodable, ReadsEachJsonValueAsItsPlainKind)
{
    const ReadCase cases[] = {
        {"true", true},
        {"7", qint64(7)},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"7.5", 7.5},
        {"9223372036854775808", 9223372036854775808.0},
        {R"("7")", QStringLiteral("7")},
        {"[1,[true,null]]", QVariantList {qint64(1), QVariantList {true, QVariant()}}},
        {R"({"a":{"b":"c"}})", QVariantMap {{"a", QVariantMap {{"b", QStringLiteral("c")}}}}},
        {"null", QVariant()},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        const QJsonValue json = QJsonDocument::fromJson("[" + c.json + "]").array().at(0);
        const QVariant value = AnyCodable::fromJson(json).value();
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(value.typeId(), c.expected.typeId());
    }
}

TEST(LogEntry, WritesContextOnlyWhenPresentAndReadsBackTheSameEntry)
{
    const LogEntry plain {"2025-01-31T12:34:56.789Z", "info", "Call:: Posted call report"};
    const LogEntry withContext {"2025-01-31T12:34:56.789Z", "warn", "line\nbreak",
        Context {{"n", AnyCodable(std::numeric_limits<qint64>::max())}, {"ratio", AnyCodable(0.25)},
            {"tags", AnyCodable(QVariantList {QStringLiteral("a")})}, {"none", AnyCodable()}}};
    const LogEntry emptyContext {"t", "debug", "m", Context {}};

    EXPECT_EQ(writeReport(plain),
        R"({"level":"info","message":"Call:: Posted call report","timestamp":"2025-01-31T12:34:56.789Z"})");
    EXPECT_EQ(writeReport(emptyContext), R"({"context":{},"level":"debug","message":"m","timestamp":"t"})");
    for (const LogEntry& entry : {plain, withContext, emptyContext}) {
        SCOPED_TRACE(entry.message.toStdString());
        EXPECT_EQ(readReport<LogEntry>(*writeReport(entry)), entry);
    }
}

TEST(LogEntry, ANonFiniteContextValueFailsTheWrite)
{
    const LogEntry entry {"t", "error", "m", Context {{"x", AnyCodable(std::nan(""))}}};
    EXPECT_EQ(writeReport(entry), std::nullopt);
}

struct EntryReadCase {
    QByteArray json;
    std::optional<LogEntry> expected;
};

TEST(LogEntry, ReadingIsStrictAboutRequiredKeysAndTypes)
{
    const EntryReadCase cases[] = {
        {R"({"timestamp":"t","level":"info","message":"m","extra":1})", LogEntry {"t", "info", "m"}},
        {R"({"timestamp":"t","level":"info","message":"m","context":null})", LogEntry {"t", "info", "m"}},
        {R"({"timestamp":"t","level":"info","message":"m","context":{"k":[1.5]}})",
            LogEntry {"t", "info", "m", Context {{"k", AnyCodable(QVariantList {1.5})}}}},
        {R"({"timestamp":"t","level":"info"})", std::nullopt},
        {R"({"timestamp":"t","level":null,"message":"m"})", std::nullopt},
        {R"({"timestamp":"t","level":"info","message":5})", std::nullopt},
        {R"({"timestamp":"t","level":"info","message":"m","context":[1]})", std::nullopt},
        {R"(["t","info","m"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const EntryReadCase& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        EXPECT_EQ(readReport<LogEntry>(c.json), c.expected);
    }
}

TEST(ReportTime, IsUtcWithMillisecondsAndAZone)
{
    const QDateTime instant(QDate(2025, 1, 31), QTime(13, 34, 56, 789), QTimeZone(3600));
    EXPECT_EQ(halyard::reportTimeText(instant), "2025-01-31T12:34:56.789Z");
    EXPECT_EQ(halyard::reportTimeText(QDateTime(QDate(2025, 1, 31), QTime(0, 0), QTimeZone::utc())),
        "2025-01-31T00:00:00.000Z");
}

} // namespace
