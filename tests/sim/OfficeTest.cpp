/*
 * Drives the in-memory Office directly, without HTTP: call control, console actions, incoming
 * calls, voicemail, devices, voice tokens, alerts and the phonebook. Each test gets a fresh Office
 * with the same seeded calls, messages and alerts, and a clock that reads the fixture's now.
 * Refused operations throw Office::Refusal carrying a status, a code and a detail; refusalOf turns
 * the throw into an optional the tests can compare. Most checks read the state back through
 * currentCall, console or voicemail after an operation, not only from what the operation returns.
 */
#include "Office.h"
#include "VoiceTokenBook.h"

#include "support/QtPrinters.h"
#include "support/RecordTesting.h"

#include <gtest/gtest.h>

#include <QtEndian>

using kit::CallStatus;
using kit::ConsoleAction;

namespace {

// A fixed starting time, so times derived from the clock, such as a park's recall time, can be
// checked exactly.
const QDateTime opening(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC);

// The refusal an operation meets, or none when it goes through.
template <typename Operation> std::optional<Office::Refusal> refusalOf(Operation&& operation)
{
    // Only Office::Refusal is caught. Any other exception escapes and fails the test.
    try {
        operation();
        return std::nullopt;
    } catch (const Office::Refusal& refusal) {
        return refusal;
    }
}

// The office reads the time through a lambda over now. A test moves the clock just by assigning to
// now.
class OfficeTest : public ::testing::Test {
protected:
    // A copy: the list is often a temporary console's, gone by the next statement.
    std::optional<kit::Console::Call> onConsole(
        const QList<kit::Console::Call>& calls, const QString& id) const
    {
        for (const kit::Console::Call& call : calls) {
            if (call.id == id)
                return call;
        }
        return std::nullopt;
    }

    // Returns the console entry flagged as the user. If there is none, it records a non-fatal
    // failure and returns a default Person, so the calling check still runs.
    kit::Console::Person myself() const
    {
        for (const kit::Console::Person& person : office.console().people) {
            if (person.me)
                return person;
        }
        ADD_FAILURE() << "the console lists no entry for the user";
        return {};
    }

    // Declared before office, so it is initialised before office is built with a clock that reads
    // it.
    QDateTime now = opening;
    Office office {[this] { return now; }};
};

} // namespace

// One call is held, unheld and parked. The user's console kind follows it: oncall, held, then
// available once the call is parked.
TEST_F(OfficeTest, HoldAndParkFollowTheUsersCall)
{
    EXPECT_EQ(office.currentCall(), std::nullopt);
    const QString id = office.beginCall(QStringLiteral("Pat Lee"), QStringLiteral("+15550101"));
    EXPECT_EQ(office.currentCall(), CallStatus(id, CallStatus::State::talking, false));
    EXPECT_EQ(myself().kind, QStringLiteral("oncall"));

    EXPECT_EQ(office.hold(), CallStatus(id, CallStatus::State::held, true));
    EXPECT_EQ(office.currentCall()->phase(), CallStatus::State::held);
    EXPECT_EQ(onConsole(office.console().talking, id)->held, true);
    EXPECT_EQ(myself().kind, QStringLiteral("held"));

    EXPECT_EQ(office.unhold(), CallStatus(id, CallStatus::State::talking, false));

    // The clock moves 30 s, so the recall time is expected at 30 + 180 = 210 s after opening.
    now = opening.addSecs(30);
    // Slot 701 holds the call parked when the office opened.
    const CallStatus parked = office.park();
    EXPECT_EQ(parked, CallStatus(id, CallStatus::State::parked, false, std::nullopt, QStringLiteral("702")));
    EXPECT_EQ(office.currentCall(), std::nullopt);
    const kit::Console console = office.console();
    ASSERT_TRUE(onConsole(console.parked, id));
    EXPECT_EQ(onConsole(console.parked, id)->slot, QStringLiteral("702"));
    EXPECT_EQ(onConsole(console.parked, id)->recallAt, now.addSecs(180));
    EXPECT_FALSE(onConsole(console.talking, id));
    EXPECT_EQ(myself().kind, QStringLiteral("available"));
}

TEST_F(OfficeTest, WarmTransferAsksTheTargetFirst)
{
    const QString id = office.beginCall(QStringLiteral("Pat Lee"), QStringLiteral("+15550101"));
    // 201 is at the desk and answers; 203 is on do-not-disturb.
    EXPECT_EQ(office.transfer(QStringLiteral("203"), QStringLiteral("warm")),
        CallStatus(
            id, CallStatus::State::consulting, false, CallStatus::Transfer {QStringLiteral("203"), false}));
    // While consulting, hold is refused with code "consulting" rather than acting on the call.
    EXPECT_EQ(refusalOf([this] { office.hold(); })->code, QStringLiteral("consulting"));
    EXPECT_EQ(office.cancelTransfer(), CallStatus(id, CallStatus::State::talking, false));

    EXPECT_EQ(office.transfer(QStringLiteral("201"), QStringLiteral("warm")).transfer,
        (CallStatus::Transfer {QStringLiteral("201"), true}));
    // Completing hands the call over: its phase becomes other, the user has no call, and the
    // console shows it talking for Blair Chen and not as the user's.
    const CallStatus done = office.completeTransfer();
    EXPECT_EQ(done.id, id);
    EXPECT_EQ(done.phase(), CallStatus::State::other);
    EXPECT_EQ(office.currentCall(), std::nullopt);
    const std::optional<kit::Console::Call> handed = onConsole(office.console().talking, id);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->forWhom, QStringLiteral("Blair Chen"));
    EXPECT_EQ(handed->mine, false);
}

TEST_F(OfficeTest, BlindTransferHandsTheCallOverAtOnce)
{
    const QString id = office.beginCall(QStringLiteral("Pat Lee"), QStringLiteral("+15550101"));
    // A blind transfer is answered at once. The console then shows the call under the Sales queue.
    const CallStatus done = office.transfer(QStringLiteral("600"), QStringLiteral("blind"));
    EXPECT_EQ(done.transfer, (CallStatus::Transfer {QStringLiteral("600"), true}));
    EXPECT_EQ(office.currentCall(), std::nullopt);
    EXPECT_EQ(onConsole(office.console().talking, id)->forWhom, QStringLiteral("Sales queue"));
}

// Every case in the first table runs with no call in progress. An empty target and an unknown mode
// get 422, not 409, so the arguments are checked before the lack of a call.
TEST_F(OfficeTest, CallActionsAreRefusedWhenTheyDoNotFit)
{
    struct Case {
        const char* what;
        std::function<void(Office&)> operation;
        int status;
        const char* code;
    };
    const Case withoutCall[] = {
        {"hold", [](Office& o) { o.hold(); }, 409, "no_call"},
        {"park", [](Office& o) { o.park(); }, 409, "no_call"},
        {"transfer", [](Office& o) { o.transfer(QStringLiteral("201"), QStringLiteral("blind")); }, 409,
            "no_call"},
        {"transfer nowhere", [](Office& o) { o.transfer(QString(), QStringLiteral("blind")); }, 422,
            "bad_request"},
        {"odd mode", [](Office& o) { o.transfer(QStringLiteral("201"), QStringLiteral("later")); }, 422,
            "bad_request"},
    };
    for (const Case& c : withoutCall) {
        // c is captured by reference; it stays valid because the lambda runs inside this
        // iteration.
        const auto refusal = refusalOf([this, &c] { c.operation(office); });
        // ASSERT ends the test at the first case that isn't refused, before refusal is
        // dereferenced.
        ASSERT_TRUE(refusal) << c.what;
        EXPECT_EQ(refusal->status, c.status) << c.what;
        EXPECT_EQ(refusal->code, QLatin1String(c.code)) << c.what;
    }
    // With a call in progress, completing or cancelling without a transfer gives "no_transfer",
    // and starting a second call gives "busy".
    office.beginCall(QStringLiteral("Pat Lee"), QStringLiteral("+15550101"));
    EXPECT_EQ(refusalOf([this] { office.completeTransfer(); })->code, QStringLiteral("no_transfer"));
    EXPECT_EQ(refusalOf([this] { office.cancelTransfer(); })->code, QStringLiteral("no_transfer"));
    EXPECT_EQ(refusalOf([this] { office.beginCall(QStringLiteral("Sam"), QStringLiteral("1")); })->code,
        QStringLiteral("busy"));
}

TEST_F(OfficeTest, ConsoleActionsMoveCallsBetweenLists)
{
    // c1 rings for reception (and this user), c2 rings in the sales queue, c3 is Casey's call,
    // c4 is parked on 701.
    office.consoleAction(ConsoleAction::park, QStringLiteral("c3"), std::nullopt);
    office.consoleAction(ConsoleAction::transfer, QStringLiteral("c2"), QStringLiteral("202"));
    office.consoleAction(ConsoleAction::retrieve, QStringLiteral("c4"), std::nullopt);
    // Retrieving without an extension makes c4 the user's own call, so answering c1 is then
    // refused as busy.
    EXPECT_EQ(office.currentCall(), CallStatus(QStringLiteral("c4"), CallStatus::State::talking, false));
    EXPECT_EQ(refusalOf([this] {
        office.consoleAction(ConsoleAction::answer, QStringLiteral("c1"), std::nullopt);
    })->code,
        QStringLiteral("busy"));

    kit::Console console = office.console();
    // c3 was parked while c4 still held 701, so c3 got 702.
    EXPECT_EQ(onConsole(console.parked, QStringLiteral("c3"))->slot, QStringLiteral("702"));
    EXPECT_EQ(onConsole(console.ringing, QStringLiteral("c2"))->forWhom, QStringLiteral("Casey Patel"));
    EXPECT_EQ(onConsole(console.talking, QStringLiteral("c4"))->mine, true);
    EXPECT_EQ(onConsole(console.talking, QStringLiteral("c4"))->slot, std::nullopt);

    // Parking c4 again takes 701, which the retrieve had freed, and leaves the user free to answer
    // c1. Once answered, c1 no longer has a ringingMe value.
    office.park();
    office.consoleAction(ConsoleAction::answer, QStringLiteral("c1"), std::nullopt);
    console = office.console();
    EXPECT_EQ(onConsole(console.parked, QStringLiteral("c4"))->slot, QStringLiteral("701"));
    EXPECT_EQ(onConsole(console.talking, QStringLiteral("c1"))->ringingMe, std::nullopt);
    EXPECT_EQ(office.currentCall()->id, QStringLiteral("c1"));

    // A parked call sent on to an extension talks there; the user's own call stays.
    office.consoleAction(ConsoleAction::retrieve, QStringLiteral("c3"), QStringLiteral("203"));
    console = office.console();
    EXPECT_EQ(onConsole(console.talking, QStringLiteral("c3"))->forWhom, QStringLiteral("Dana Okafor"));
    EXPECT_EQ(onConsole(console.talking, QStringLiteral("c3"))->mine, false);
    EXPECT_EQ(office.currentCall()->id, QStringLiteral("c1"));
}

TEST_F(OfficeTest, ConsoleActionsAreRefusedWhenTheyDoNotFit)
{
    struct Case {
        ConsoleAction action;
        const char* callId;
        std::optional<QString> ext;
        int status;
        const char* code;
    };
    // The cases are: answering c3, which isn't ringing; retrieving c1, which isn't parked; parking
    // c4, which already is; transferring with no extension; and an id the office doesn't know.
    const Case cases[] = {
        {ConsoleAction::answer, "c3", std::nullopt, 409, "not_ringing"},
        {ConsoleAction::retrieve, "c1", std::nullopt, 409, "not_parked"},
        {ConsoleAction::park, "c4", std::nullopt, 409, "parked"},
        {ConsoleAction::transfer, "c1", std::nullopt, 422, "bad_request"},
        {ConsoleAction::answer, "c99", std::nullopt, 404, "not_found"},
    };
    for (const Case& c : cases) {
        const auto refusal
            = refusalOf([this, &c] { office.consoleAction(c.action, QString::fromLatin1(c.callId), c.ext); });
        ASSERT_TRUE(refusal) << c.callId;
        EXPECT_EQ(refusal->status, c.status) << c.callId;
        EXPECT_EQ(refusal->code, QLatin1String(c.code)) << c.callId;
    }
    // With the console no longer offered, reading it is refused with 403. me then reports no
    // console and returns the device it was given.
    office.setConsoleOffered(false);
    EXPECT_EQ(refusalOf([this] { office.console(); })->status, 403);
    const kit::Me::Device desk{QStringLiteral("d1"), QStringLiteral("macos"), QStringLiteral("Alex's desk")};
    EXPECT_EQ(office.me(desk).console, false);
    EXPECT_EQ(office.me(desk).device, desk);
}

TEST_F(OfficeTest, ACallPickedUpElsewhereCanNoLongerBeAnsweredFromTheConsole)
{
    // Picking c1 up at 201 moves it from ringing to talking for Blair Chen. The console can no
    // longer answer it, and a second pick-up gets 409.
    office.pickUpElsewhere(QStringLiteral("c1"), QStringLiteral("201"));
    const kit::Console console = office.console();
    EXPECT_FALSE(onConsole(console.ringing, QStringLiteral("c1")));
    const std::optional<kit::Console::Call> talking = onConsole(console.talking, QStringLiteral("c1"));
    ASSERT_TRUE(talking);
    EXPECT_EQ(talking->forWhom, QStringLiteral("Blair Chen"));
    EXPECT_EQ(talking->mine, false);

    const auto refusal
        = refusalOf([this] { office.consoleAction(ConsoleAction::answer, QStringLiteral("c1"), {}); });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, QStringLiteral("not_ringing"));
    EXPECT_EQ(refusal->detail, QStringLiteral("That call isn't ringing any more."));
    EXPECT_EQ(
        refusalOf([this] { office.pickUpElsewhere(QStringLiteral("c1"), QStringLiteral("202")); })->status,
        409);
}

TEST_F(OfficeTest, IncomingCallsFollowTheRing)
{
    const kit::IncomingCall ringing = office.incomingCall(QStringLiteral("c1"));
    EXPECT_EQ(ringing.phase(), kit::IncomingCall::State::ringing);
    EXPECT_EQ(ringing.from,
        (kit::IncomingCall::Caller {QStringLiteral("+15550100"), QStringLiteral("Harbour Freight")}));
    // Not ringing this user.
    EXPECT_EQ(office.incomingCall(QStringLiteral("c2")).phase(), kit::IncomingCall::State::ended);
    office.consoleAction(ConsoleAction::answer, QStringLiteral("c1"), std::nullopt);
    EXPECT_EQ(office.incomingCall(QStringLiteral("c1")).phase(), kit::IncomingCall::State::answered);
    EXPECT_EQ(refusalOf([this] { office.incomingCall(QStringLiteral("c99")); })->status, 404);
}

TEST_F(OfficeTest, DecliningAnIncomingCallStopsItRingingTheUser)
{
    // Declining ends c1 for the user only. It stays on the console's ringing list, with ringingMe
    // false.
    office.deleteIncomingCall(QStringLiteral("c1"));
    EXPECT_EQ(office.incomingCall(QStringLiteral("c1")).phase(), kit::IncomingCall::State::ended);
    EXPECT_EQ(onConsole(office.console().ringing, QStringLiteral("c1"))->ringingMe, false);
}

TEST_F(OfficeTest, SharedMessagesAskBeforeAClaimOrADelete)
{
    // m2 is new in the shared Sales box; m1 is new in the user's own box.
    const auto claim = refusalOf([this] { office.setClaimed(QStringLiteral("m2"), true, false); });
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->status, 409);
    EXPECT_EQ(claim->code, QStringLiteral("confirm"));
    EXPECT_TRUE(claim->detail.contains(QStringLiteral("Sales")));
    // m2 is at index 1 of the message list, so this index reads its claim.
    EXPECT_FALSE(office.voicemail().messages.at(1).claimedByMe);
    office.setClaimed(QStringLiteral("m2"), true, true);
    EXPECT_TRUE(office.voicemail().messages.at(1).claimedByMe);
    // Letting go of a claim needs no question.
    office.setClaimed(QStringLiteral("m2"), false, false);
    EXPECT_FALSE(office.voicemail().messages.at(1).claimedByMe);
    // m1 is in the user's own box, so even a confirmed claim is refused as "not_shared".
    EXPECT_EQ(refusalOf([this] { office.setClaimed(QStringLiteral("m1"), true, true); })->code,
        QStringLiteral("not_shared"));

    EXPECT_EQ(refusalOf([this] { office.deleteMessage(QStringLiteral("m2"), false); })->code,
        QStringLiteral("confirm"));
    EXPECT_EQ(office.voicemail().messages.size(), 4);
    office.deleteMessage(QStringLiteral("m2"), true);
    // m1 is not shared, so it is deleted without confirmation. m3 and m4 are left, and deleting m1
    // again gives 404.
    office.deleteMessage(QStringLiteral("m1"), false);
    QStringList left;
    for (const kit::Voicemail::Message& message : office.voicemail().messages)
        left.append(message.id);
    EXPECT_EQ(left, QStringList({QStringLiteral("m3"), QStringLiteral("m4")}));
    EXPECT_EQ(refusalOf([this] { office.deleteMessage(QStringLiteral("m1"), true); })->status, 404);
}

TEST_F(OfficeTest, HeardMessagesLeaveTheNewCounts)
{
    // newCount covers every box the user sees (2), while myself().newMessages counts only the
    // user's own box (1). Hearing m1 lowers both, and un-hearing m3 restores the total to 2.
    EXPECT_EQ(office.voicemail().newCount, 2);
    EXPECT_EQ(myself().newMessages, 1);
    office.setHeard(QStringLiteral("m1"), true);
    EXPECT_EQ(office.voicemail().newCount, 1);
    EXPECT_EQ(myself().newMessages, 0);
    office.setHeard(QStringLiteral("m3"), false);
    EXPECT_EQ(office.voicemail().newCount, 2);

    // Blocking the same caller twice lists its number only once.
    office.blockCaller(QStringLiteral("m3"));
    office.blockCaller(QStringLiteral("m3"));
    EXPECT_EQ(office.blockedNumbers(), QStringList {QStringLiteral("+15550102")});
}

TEST_F(OfficeTest, VoicemailAudioIsAWavAsLongAsTheMessage)
{
    const QByteArray wav = office.voicemailAudio(QStringLiteral("m1"));
    // A canonical WAV header is 44 bytes: the sample rate is at offset 24 and the data size at
    // offset 40.
    ASSERT_GE(wav.size(), 44);
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 8000u);
    // 4 × 8000 × 2 = 64000 data bytes, which is four seconds of two-byte samples at 8000 per
    // second.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), 4u * 8000 * 2);
    EXPECT_EQ(wav.size(), 44 + 4 * 8000 * 2);
    // Sound, not silence.
    qint16 loudest = 0;
    // i + 1 < size keeps both bytes of each little-endian sample inside the buffer. Only positive
    // peaks raise loudest, which starts at 0.
    for (qsizetype i = 44; i + 1 < wav.size(); i += 2)
        loudest = std::max<qint16>(loudest, qFromLittleEndian<qint16>(wav.constData() + i));
    EXPECT_GT(loudest, 3000);
    EXPECT_EQ(refusalOf([this] { office.voicemailAudio(QStringLiteral("m9")); })->status, 404);
}

TEST_F(OfficeTest, DevicesKeepTheirPresenceAndPushRegistrations)
{
    // d1 has no record until its first presence report creates one.
    EXPECT_EQ(office.device(QStringLiteral("d1")), nullptr);
    EXPECT_FALSE(office.console().mine.hasPhone);

    office.setPresence(QStringLiteral("d1"), QStringLiteral("ready"), QStringLiteral("1.2"), std::nullopt);
    EXPECT_TRUE(office.device(QStringLiteral("d1"))->phoneReady);
    EXPECT_EQ(office.device(QStringLiteral("d1"))->appVersion, QStringLiteral("1.2"));
    EXPECT_TRUE(office.console().mine.hasPhone);
    EXPECT_EQ(myself().app, true);
    office.setPresence(QStringLiteral("d1"), QStringLiteral("off"), std::nullopt, std::nullopt);
    EXPECT_FALSE(office.console().mine.hasPhone);
    // "ready" and "off" are accepted, and any other presence value gets 422.
    EXPECT_EQ(
        refusalOf([this] { office.setPresence(QStringLiteral("d1"), QStringLiteral("on"), {}, {}); })->status,
        422);

    office.registerPush(QStringLiteral("d1"), QStringLiteral("voip-token"), QStringLiteral("sandbox"));
    EXPECT_EQ(office.device(QStringLiteral("d1"))->pushEnvironment, QStringLiteral("sandbox"));
    office.unregisterPush(QStringLiteral("d1"));
    EXPECT_EQ(office.device(QStringLiteral("d1"))->pushToken, std::nullopt);
    const QByteArray key(32, '\x5a');
    office.registerAlertPush(
        QStringLiteral("d1"), QStringLiteral("alert-token"), QStringLiteral("production"), key);
    EXPECT_EQ(office.device(QStringLiteral("d1"))->alertKey, key);
    // A 5-byte alert key is refused with 422, while the 32-byte key above is stored as given.
    EXPECT_EQ(refusalOf([this] {
        office.registerAlertPush(
            QStringLiteral("d1"), QStringLiteral("t"), QStringLiteral("production"), "short");
    })->status,
        422);
    // The only push environments used successfully here are "sandbox" and "production". "staging"
    // gets 422.
    EXPECT_EQ(refusalOf([this] {
        office.registerPush(QStringLiteral("d1"), QStringLiteral("t"), QStringLiteral("staging"));
    })->status,
        422);
}

TEST_F(OfficeTest, VoiceTokensAreIssuedIntoTheSharedBook)
{
    // The book is passed in, so the token can be checked in whatever book the caller shares, such
    // as the server's.
    VoiceTokenBook book;
    const kit::VoiceToken token = office.voiceToken(book);
    // 200 is the user's extension, the first staff entry in the phonebook.
    EXPECT_EQ(token.sipUser, QStringLiteral("200"));
    EXPECT_GT(token.expiresIn, 0);
    const VoiceTokenBook::Grant* grant = book.check(token.token);
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->sipUser, token.sipUser);
}

TEST_F(OfficeTest, AlertsCanBeSeenAndDeleted)
{
    EXPECT_EQ(office.alerts().unseen, 2);
    office.markAlertsSeen();
    EXPECT_EQ(office.alerts().unseen, 0);
    office.deleteAlert(QStringLiteral("a2"));
    EXPECT_EQ(office.alerts().alerts.size(), 2);
    // Deleting a2 a second time finds nothing and gets 404.
    EXPECT_EQ(refusalOf([this] { office.deleteAlert(QStringLiteral("a2")); })->status, 404);
}

TEST_F(OfficeTest, PhonebookListsContactsAndEveryMemberOfStaff)
{
    const kit::Phonebook phonebook = office.phonebook();
    EXPECT_EQ(phonebook.contacts.size(), 4);
    ASSERT_EQ(phonebook.staff.size(), 5);
    // The first staff entry is the user (Alex Morgan, 200), listed with the other staff.
    EXPECT_EQ(phonebook.staff.at(0),
        (kit::Phonebook::Staff {
            QStringLiteral("Alex Morgan"), QStringLiteral("200"), QStringLiteral("+15550170")}));
}
