/*
 * Tests for the kit office records read from JSON: the console snapshot and its calls, the
 * phonebook, voicemail, the alert list and console action text. Most tests parse the shared
 * console body through support::readBody or readObject, which give an empty optional when a record
 * is rejected, and then check fields, equality and the JSON each record writes. Failure cases are
 * built by copying the parsed object and changing one key, so each case differs from the accepted
 * body in a single place. Round-trip tests write a record with toJson and expect to read back an
 * equal record.
 */
#include "kit/AlertList.h"
#include "kit/Console.h"
#include "kit/ConsoleAction.h"
#include "kit/Phonebook.h"
#include "kit/Voicemail.h"

#include "KitPrinters.h"
#include "support/RecordTesting.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace kit;
using support::readBody;
using support::readObject;

namespace {

// Shared console body. The talking call's 11:25+02:00 is the instant 09:25 UTC, and Dana's entry
// has no "app" key, so both zone handling and absent optionals can be checked against it.
const QByteArray consoleBody = R"({
    "mine": {"number": "200", "name": "Alex Morgan", "has_phone": true},
    "ringing": [{"id": "c1", "caller": "Harbour Freight", "number": "+15550100", "for": "Reception",
                 "since": "2024-05-01T09:30:00Z", "ringing_me": true}],
    "talking": [{"id": "c2", "caller": "Pat Lee", "number": "+15550101", "for": "Blair Chen",
                 "since": "2024-05-01T11:25:00+02:00", "held": false, "mine": false, "detail": "on hold music"}],
    "parked": [{"id": "c3", "caller": "Sam Ortiz", "number": "+15550102", "for": "Sales",
                "since": "2024-05-01T09:20:00Z", "slot": "701", "recall_at": "2024-05-01T09:33:00Z"}],
    "people": [{"number": "200", "name": "Alex Morgan", "kind": "available", "detail": "", "new_messages": 2,
                "me": true, "app": true},
               {"number": "203", "name": "Dana Okafor", "kind": "lunch", "detail": "back at 2", "new_messages": 0,
                "me": false}],
    "targets": [{"number": "201", "label": "Blair Chen"}, {"number": "600", "label": "Sales queue"}]
})";

// Parses anew on each call, so every caller gets its own object to change.
QJsonObject consoleObject()
{
    return json::parseObject(consoleBody);
}

// The console with one change made to its first parked call.
QJsonObject withParkedCall(const std::function<void(QJsonObject&)>& change)
{
    // QJsonObject and QJsonArray are values: the changed call must be put back into the array and
    // the array back into the console, or the returned console is unchanged.
    QJsonObject console = consoleObject();
    QJsonArray parked = console.value(QStringLiteral("parked")).toArray();
    QJsonObject call = parked.at(0).toObject();
    change(call);
    parked.replace(0, call);
    console.insert(QStringLiteral("parked"), parked);
    return console;
}

} // namespace

TEST(OfficeRecords, ConsoleReadsEveryList)
{
    const std::optional<Console> console = readBody<Console>(consoleBody);
    ASSERT_TRUE(console);
    EXPECT_TRUE(console->mine.hasPhone);
    ASSERT_EQ(console->ringing.size(), 1);
    EXPECT_EQ(console->ringing.at(0).forWhom, QStringLiteral("Reception"));
    EXPECT_EQ(console->ringing.at(0).ringingMe, true);
    EXPECT_EQ(console->ringing.at(0).since, QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC));
    // 11:25 at +02:00 minus two hours gives 09:25 UTC, so the offset is applied when the date is
    // read.
    EXPECT_EQ(console->talking.at(0).since, QDateTime(QDate(2024, 5, 1), QTime(9, 25), Qt::UTC));
    EXPECT_EQ(console->talking.at(0).held, false);
    EXPECT_EQ(console->parked.at(0).slot, QStringLiteral("701"));
    EXPECT_EQ(console->parked.at(0).recallAt, QDateTime(QDate(2024, 5, 1), QTime(9, 33), Qt::UTC));
    ASSERT_EQ(console->people.size(), 2);
    EXPECT_EQ(console->people.at(0).newMessages, 2);
    // A presence word the screen doesn't know is held as sent.
    EXPECT_EQ(console->people.at(1).kind, QStringLiteral("lunch"));
    // An absent key reads as an empty optional, not as false.
    EXPECT_EQ(console->people.at(1).app, std::nullopt);
    // A target's identity is its number, not its label.
    EXPECT_EQ(console->targets.at(1).identity(), QStringLiteral("600"));
}

// Each case changes one thing from the accepted body. A missing or null list, a missing count, a
// date that is not whole seconds with a zone, and a wrong JSON type all reject the whole console.
// An empty list and unknown keys are accepted.
TEST(OfficeRecords, ConsoleFailsWholeOnAnyBadField)
{
    struct Case {
        const char* what;
        QJsonObject console;
        bool reads;
    };
    QJsonObject withoutParked = consoleObject();
    withoutParked.remove(QStringLiteral("parked"));
    QJsonObject emptyParked = consoleObject();
    emptyParked.insert(QStringLiteral("parked"), QJsonArray());
    QJsonObject nullTargets = consoleObject();
    nullTargets.insert(QStringLiteral("targets"), QJsonValue::Null);
    QJsonObject personWithoutCount = consoleObject();
    {
        QJsonArray people = personWithoutCount.value(QStringLiteral("people")).toArray();
        QJsonObject person = people.at(1).toObject();
        person.remove(QStringLiteral("new_messages"));
        people.replace(1, person);
        personWithoutCount.insert(QStringLiteral("people"), people);
    }
    // Builds a console whose first parked call has the given "since" text.
    const auto since = [](const char* text) {
        return withParkedCall(
            [text](QJsonObject& call) { call.insert(QStringLiteral("since"), QLatin1String(text)); });
    };
    const Case cases[] = {
        {"as sent", consoleObject(), true},
        {"no parked", withoutParked, false},
        {"empty parked", emptyParked, true},
        {"null targets", nullTargets, false},
        {"person without new_messages", personWithoutCount, false},
        {"since without a zone", since("2024-05-01T09:30:00"), false},
        {"since with fractional seconds", since("2024-05-01T09:30:00.123Z"), false},
        {"since as a date only", since("2024-05-01"), false},
        {"since as a number",
            withParkedCall([](QJsonObject& call) { call.insert(QStringLiteral("since"), 1714555800); }),
            false},
        {"recall_at with a fraction", withParkedCall([](QJsonObject& call) {
             call.insert(QStringLiteral("recall_at"), "2024-05-01T09:33:00.5Z");
         }),
            false},
        {"held as a number",
            withParkedCall([](QJsonObject& call) { call.insert(QStringLiteral("held"), 0); }), false},
        {"camel-case key", withParkedCall([](QJsonObject& call) {
             // "recallAt" is not the wire key, so it counts as an extra key and the real
             // "recall_at" is still read.
             call.insert(QStringLiteral("recallAt"), QJsonValue::Null);
         }),
            true},
        {"extra key",
            withParkedCall([](QJsonObject& call) { call.insert(QStringLiteral("queue"), "sales"); }), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readObject<Console>(c.console).has_value(), c.reads) << c.what;
    // An empty list reads as an empty list rather than being treated as missing.
    EXPECT_TRUE(readObject<Console>(emptyParked)->parked.isEmpty());
}

// Optional call fields that are absent read as empty, and equality tells empty, false and true
// apart.
TEST(OfficeRecords, ConsoleCallOptionalsAreThreeValued)
{
    const auto bare = readBody<Console::Call>(
        R"({"id":"c9","caller":"Pat","number":"+15550101","for":"Sales","since":"2024-05-01T09:30:00Z"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->detail, std::nullopt);
    EXPECT_EQ(bare->ringingMe, std::nullopt);
    EXPECT_EQ(bare->held, std::nullopt);
    EXPECT_EQ(bare->mine, std::nullopt);
    EXPECT_EQ(bare->slot, std::nullopt);
    EXPECT_EQ(bare->recallAt, std::nullopt);

    Console::Call heldFalse = *bare;
    heldFalse.held = false;
    Console::Call heldTrue = *bare;
    heldTrue.held = true;
    EXPECT_NE(*bare, heldFalse);
    EXPECT_NE(heldFalse, heldTrue);
    EXPECT_EQ(heldFalse, heldFalse);
}

TEST(OfficeRecords, ConsolesWithTheSameCallsInAnotherOrderDiffer)
{
    Console console = *readBody<Console>(consoleBody);
    // Appending the ringing call gives "talking" two entries, so the swap below really changes the
    // order.
    console.talking.append(console.ringing.first());
    Console reordered = console;
    std::swap(reordered.talking[0], reordered.talking[1]);
    EXPECT_NE(console, reordered);
    Console shorter = console;
    shorter.talking.removeLast();
    EXPECT_NE(console, shorter);
    // Dates compare as instants, whatever zone they were written in.
    Console sameInstant = console;
    // 3600 seconds writes the same instant at +01:00, and the consoles still compare equal.
    sameInstant.talking[0].since = console.talking[0].since.toOffsetFromUtc(3600);
    EXPECT_EQ(console, sameInstant);
}

TEST(OfficeRecords, TextsCompareByCanonicalEquivalence)
{
    const Phonebook::Contact composed {
        QStringLiteral("k1"), QStringLiteral("Ren\u00e9e"), QStringLiteral("+1555"), {}};
    Phonebook::Contact decomposed = composed;
    decomposed.name = QStringLiteral("Rene\u0301e");
    EXPECT_EQ(composed, decomposed);
    // The phonebook compares its contacts the same way.
    EXPECT_EQ(Phonebook({{composed}, {}}), Phonebook({{decomposed}, {}}));
    decomposed.name = QStringLiteral("Renee");
    EXPECT_NE(composed, decomposed);
}

// The new count comes from the server's "new" key and is not counted from the messages: an empty
// list with "new":3 keeps 3.
TEST(OfficeRecords, VoicemailTakesTheServersNewCount)
{
    const auto empty = readBody<Voicemail>(R"({"messages":[],"new":3,"has_box":true})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->newCount, 3);
    EXPECT_TRUE(empty->messages.isEmpty());
    // Writing gives back the same keys and values that were read.
    EXPECT_EQ(empty->toJson(), json::parseObject(R"({"messages":[],"new":3,"has_box":true})"));

    const auto box = readBody<Voicemail>(R"({"new":1,"has_box":true,"messages":[
        {"id":"m1","from_name":"Pat Lee","from_number":"+15550101","received":"2024-05-01T08:00:00Z","seconds":12,
         "heard":false,"shared":true,"box":"Sales","urgent":true,"claimed_by_me":false}]})");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->messages.at(0).box, QStringLiteral("Sales"));
    EXPECT_TRUE(box->messages.at(0).shared);
    // A message holding only an id is rejected, and so is a box without "new".
    EXPECT_FALSE(readBody<Voicemail>(R"({"new":1,"has_box":true,"messages":[{"id":"m1"}]})"));
    EXPECT_FALSE(readBody<Voicemail>(R"({"messages":[],"has_box":true})"));
}

TEST(OfficeRecords, AlertListIsStrictAboutBooleans)
{
    // Alert template. "%1" takes the raw JSON text for "urgent".
    const char* item
        = R"({"id":"a1","kind":"outage","title":"Lines down","body":"Trunk 2 is down","at":"2024-05-01T08:00:00Z","seen":false,"urgent":%1})";
    // Substitutes the given literal into the item and wraps it in a list whose unseen count is 1.
    const auto list = [item](const char* urgent) {
        return QByteArray(R"({"unseen":1,"alerts":[)")
            + QString::fromLatin1(item).arg(QLatin1String(urgent)).toUtf8() + "]}";
    };
    const auto alerts = readBody<AlertList>(list("true"));
    ASSERT_TRUE(alerts);
    EXPECT_EQ(alerts->unseen, 1);
    EXPECT_TRUE(alerts->alerts.at(0).urgent);
    // Neither 1 nor null is taken as a boolean.
    EXPECT_FALSE(readBody<AlertList>(list("1")));
    EXPECT_FALSE(readBody<AlertList>(list("null")));
}

TEST(OfficeRecords, ConsoleActionFromItsExactText)
{
    struct Case {
        const char16_t* text;
        std::optional<ConsoleAction> action;
    };
    // Matching is exact and case-sensitive. "Answer" and the empty text both give no action.
    const Case cases[] = {
        {u"answer", ConsoleAction::answer},
        {u"park", ConsoleAction::park},
        {u"transfer", ConsoleAction::transfer},
        {u"retrieve", ConsoleAction::retrieve},
        {u"Answer", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromRawText<ConsoleAction>(c.text), c.action);
    // rawText gives back the exact text that fromRawText accepts.
    EXPECT_EQ(rawText(ConsoleAction::retrieve), QStringLiteral("retrieve"));
}

// Every record reads back what it writes, under the wire's keys.
TEST(OfficeRecords, WrittenRecordsReadBackEqual)
{
    const Console console = *readBody<Console>(consoleBody);
    const QJsonObject written = console.toJson();
    const QJsonObject parked = written.value(QStringLiteral("parked")).toArray().at(0).toObject();
    EXPECT_EQ(parked.value(QStringLiteral("for")), QJsonValue(QStringLiteral("Sales")));
    EXPECT_EQ(parked.value(QStringLiteral("recall_at")), QJsonValue(QStringLiteral("2024-05-01T09:33:00Z")));
    // The parked call has no "held" value, so the written JSON leaves the key out instead of
    // writing null.
    EXPECT_FALSE(parked.contains(QStringLiteral("held")));
    // Reading the written object gives a console equal to the one parsed from the body.
    EXPECT_EQ(readObject<Console>(written), console);

    // Phonebook with one contact, given as key, name, number and note, plus one three-text entry
    // in its second list.
    const Phonebook phonebook {
        {{QStringLiteral("k1"), QStringLiteral("Harbour Freight"), QStringLiteral("+15550100"),
            QStringLiteral("dock")}},
        {{QStringLiteral("Blair Chen"), QStringLiteral("201"), QStringLiteral("+15550199")}},
    };
    EXPECT_EQ(readObject<Phonebook>(phonebook.toJson()), phonebook);

    // Alert list with one item and an unseen count of 1.
    const AlertList alerts {
        {AlertList::Item {QStringLiteral("a1"), QStringLiteral("outage"), QStringLiteral("Lines down"),
            QStringLiteral("Trunk 2"), true, QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC), false}},
        1};
    EXPECT_EQ(readObject<AlertList>(alerts.toJson()), alerts);
}
