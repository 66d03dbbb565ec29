// The voicemail model: the server's confirmation exchange, playback of one message at a time through
// GStreamer (into a silent output), blocking a caller, and what stop keeps.
#include "ManualTimerFactory.h"
#include "OfficeServers.h"
#include "PcmWav.h"

#include "Corvane/office/Mailbox.h"

#include "support/FileBytes.h"
#include "support/QtPrinters.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <atomic>

using corvane::Mailbox;
using halyard::AudioPlayer;
using kit::Voicemail;

namespace {

// `seconds` of silence as a WAV file.
QByteArray silence(double seconds)
{
    // The sample count is seconds times 8000: 0.3 s gives 2400 zero samples at an 8000 Hz rate.
    const std::vector<unsigned char> wav
        = pcmWav(std::vector<std::int16_t>(std::size_t(seconds * 8000), 0), 8000);
    // Copies the WAV bytes into a QByteArray for a scripted reply.
    return QByteArray(reinterpret_cast<const char*>(wav.data()), qsizetype(wav.size()));
}

// Records a test failure and returns a default message when there is no mailbox or no such id, so
// a test goes on instead of crashing.
Voicemail::Message messageOf(const std::optional<Voicemail>& voicemail, const QString& id)
{
    if (!voicemail) {
        ADD_FAILURE() << "no mailbox";
        return {};
    }
    for (const Voicemail::Message& message : voicemail->messages) {
        if (message.id == id)
            return message;
    }
    ADD_FAILURE() << "no message " << id.toStdString();
    return {};
}

// False when no mailbox is loaded.
bool hasMessage(const std::optional<Voicemail>& voicemail, const QString& id)
{
    return voicemail
        && std::any_of(voicemail->messages.cbegin(), voicemail->messages.cend(),
            [&id](const Voicemail::Message& message) { return message.id == id; });
}

// Starts on the simulated office's client and waits for the first voicemail load, which every test
// in this fixture reads from.
class MailboxOnSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isReady());
        mailbox.start(sim.client);
        ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.voicemail().has_value(); }, 5000));
    }

    Voicemail::Message message(const char* id) const
    {
        return messageOf(mailbox.voicemail(), QString::fromLatin1(id));
    }

    SimulatedOffice sim;
    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    // Built with a manual timer factory, the default period, and audio sent to a discarding
    // output.
    Mailbox mailbox {clock, Mailbox::period, AudioPlayer::Output::Discard};
};

// Both actions on shared message m2 first put a question, then act only when called again with
// confirm set.
TEST_F(MailboxOnSimulator, ASharedMessageIsClaimedOrDeletedOnlyOnceConfirmed)
{
    const struct {
        const char* what;
        std::function<void(Mailbox&, const Voicemail::Message&, bool confirm)> act;
        QString question;
        bool claim;
        std::function<bool(const std::optional<Voicemail>&)> done;
    } cases[] = {
        {"claim",
            [](Mailbox& box, const Voicemail::Message& m, bool confirm) { box.claim(m, true, confirm); },
            "Claim this message? Everyone on the Sales mailbox will see that you're dealing with it.", true,
            [](const std::optional<Voicemail>& v) { return messageOf(v, "m2").claimedByMe; }},
        {"delete", [](Mailbox& box, const Voicemail::Message& m, bool confirm) { box.remove(m, confirm); },
            "Delete this message from the shared Sales mailbox? It goes for everyone.", false,
            [](const std::optional<Voicemail>& v) { return !hasMessage(v, "m2"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Voicemail::Message shared = message("m2");
        // Changed behind the model's back: only a reload shows it (the loop's clock stands still).
        sim.office.setHeard(QStringLiteral("m1"), !message("m1").heard);
        const bool heardNow = !message("m1").heard;

        // Unconfirmed, the model sets the question, reloads the list so m1 shows heardNow, and
        // leaves m2 untouched.
        c.act(mailbox, shared, false);
        ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.confirming().has_value(); }, 5000));
        EXPECT_EQ(mailbox.confirming(), (Mailbox::Confirmation {shared, c.question, c.claim}));
        EXPECT_EQ(mailbox.problem(), std::nullopt);
        EXPECT_TRUE(QTest::qWaitFor([this, heardNow]() { return message("m1").heard == heardNow; }, 5000))
            << "reloaded after the question";
        EXPECT_FALSE(c.done(mailbox.voicemail()));

        // Confirmed, the question is cleared with one signal before the call returns, and then the
        // action shows in the voicemail.
        QSignalSpy confirmations(&mailbox, &Mailbox::confirmingChanged);
        c.act(mailbox, shared, true);
        EXPECT_EQ(confirmations.size(), 1) << "cleared before the request goes out";
        EXPECT_EQ(mailbox.confirming(), std::nullopt);
        EXPECT_TRUE(QTest::qWaitFor([this, &c]() { return c.done(mailbox.voicemail()); }, 5000));
        EXPECT_EQ(mailbox.problem(), std::nullopt);
    }
}

// Each case plays a message in a fresh mailbox and expects its failure text, with playback,
// loading and player all cleared.
TEST_F(MailboxOnSimulator, EachPlaybackFailureHasItsText)
{
    Voicemail::Message gone = message("m1");
    // A copy of m1 whose id the server does not know.
    gone.id = QStringLiteral("m99");
    const struct {
        const char* what;
        std::shared_ptr<kit::CorvaneClient> api;
        Voicemail::Message message;
        QString problem;
        // The server answers the audio with words.
        bool words;
    } cases[] = {
        {"no server", unreachableClient(), message("m1"), "Can't reach the server.", false},
        {"refused by the server", sim.client, gone, "That message is no longer there.", false},
        {"bytes that are no sound", sim.client, message("m1"), "Couldn't play that message.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The audio request is answered 200 with text, so the failure comes from the content
        // rather than the request.
        if (c.words)
            sim.pbx.failures().fail("GET", "voicemail/messages/*/audio", {200, "words, not sound", -1});
        // A new mailbox per case, sharing only the clock, so no state carries over between cases.
        Mailbox box {clock, Mailbox::period, AudioPlayer::Output::Discard};
        box.start(c.api);
        // play() sets playing and loading at once, before any audio arrives.
        box.play(c.message);
        EXPECT_EQ(box.playing(), c.message.id);
        EXPECT_TRUE(box.loading());
        ASSERT_TRUE(QTest::qWaitFor([&box]() { return box.problem().has_value(); }, 5000));
        EXPECT_EQ(box.problem(), c.problem);
        EXPECT_EQ(box.playing(), std::nullopt);
        EXPECT_FALSE(box.loading());
        EXPECT_FALSE(box.hasPlayer());
    }
}

// setBlocking puts the question. block() clears it, adds m1's caller to the server's blocked
// numbers and sets the undo notice.
TEST_F(MailboxOnSimulator, BlockingACallerSaysHowToUndoIt)
{
    mailbox.setBlocking(message("m1"));
    mailbox.block(message("m1"));
    EXPECT_EQ(mailbox.blocking(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.notice().has_value(); }, 5000));
    EXPECT_EQ(
        mailbox.notice(), "That caller is blocked. To unblock, see Blocked callers on your Account page.");
    EXPECT_EQ(sim.office.blockedNumbers(), QStringList {"+15550101"});

    Voicemail::Message gone = message("m3");
    gone.id = QStringLiteral("m99");
    // An unknown id clears the previous notice at once, then sets the problem when the server
    // refuses.
    mailbox.block(gone);
    EXPECT_EQ(mailbox.notice(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.problem().has_value(); }, 5000));
    EXPECT_EQ(mailbox.problem(), "That message is no longer there.");

    // Stopping keeps the notice and the question on screen; the rest goes.
    mailbox.block(message("m3"));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.notice().has_value(); }, 5000));
    const Voicemail::Message asked = message("m4");
    mailbox.setBlocking(asked);
    // stop() keeps the notice and the pending blocking question, and clears the list, the problem
    // and the confirmation.
    mailbox.stop();
    EXPECT_TRUE(mailbox.notice().has_value());
    EXPECT_EQ(mailbox.blocking(), asked);
    EXPECT_EQ(mailbox.voicemail(), std::nullopt);
    EXPECT_EQ(mailbox.problem(), std::nullopt);
    EXPECT_EQ(mailbox.confirming(), std::nullopt);
}

// Marks m3 unheard on the server. Once its player exists, the list reloads and shows that, while
// playing is m3 and loading is over.
TEST_F(MailboxOnSimulator, AMessagePlaysToItsEndAndThenTheListReloads)
{
    sim.office.setHeard(QStringLiteral("m3"), false);
    mailbox.play(message("m3"));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.hasPlayer(); }, 5000));
    EXPECT_EQ(mailbox.playing(), "m3");
    EXPECT_FALSE(mailbox.loading());
    EXPECT_TRUE(QTest::qWaitFor([this]() { return !message("m3").heard; }, 5000)) << "reloaded once playing";
}

// The downloaded audio lands in the temporary folder as one file holding the server's bytes, and
// it goes when playback stops.
TEST_F(MailboxOnSimulator, AMessagePlaysFromAFileOnlyTheUserCanReadThatGoesWhenItStops)
{
    support::TemporaryFolder temporary;
    mailbox.play(message("m1"));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.hasPlayer(); }, 5000));
    const QStringList files = temporary.files();
    ASSERT_EQ(files.size(), 1);
    const QString file = QDir(temporary.path()).filePath(files.first());
    EXPECT_EQ(support::fileBytes(file), sim.office.voicemailAudio(QStringLiteral("m1")));
    // Masking out owner and user read and write must leave nothing, so no group, other or execute
    // bit may be set.
    EXPECT_EQ(QFile::permissions(file)
            & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
        QFile::Permissions());

    mailbox.stopPlayback();
    EXPECT_TRUE(QTest::qWaitFor([&temporary]() { return temporary.files().isEmpty(); }, 5000));
}

// Playback races on a scripted server, with audio short enough to end in the test.
class MailboxPlayback : public ::testing::Test {
protected:
    // Scripted answers: the office's voicemail list, and 0.3 s of silence for each message's
    // audio, so playing to the end fits within a test's wait.
    void SetUp() override
    {
        const Voicemail voicemail = Office().voicemail();
        server.answer("GET", "voicemail/messages", Reply::ok(QJsonDocument(voicemail.toJson()).toJson()));
        for (const char* id : {"m1", "m2", "m3"})
            server.answer(
                "GET", QStringLiteral("voicemail/messages/%1/audio").arg(id), Reply::ok(silence(0.3)));
        mailbox.start(server.client);
        ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.voicemail().has_value(); }, 5000));
    }

    Voicemail::Message message(const char* id) const
    {
        return messageOf(mailbox.voicemail(), QString::fromLatin1(id));
    }

    // Where the messages' audio files go.
    support::TemporaryFolder temporary;
    ScriptedServer server;
    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    Mailbox mailbox {clock, Mailbox::period, AudioPlayer::Output::Discard};
};

TEST_F(MailboxPlayback, EachMessagesAudioFileGoesWithItsPlayback)
{
    // Waits up to five seconds for exactly count files in the temporary folder.
    const auto filesLeft = [this](qsizetype count) {
        return QTest::qWaitFor([this, count]() { return temporary.files().size() == count; }, 5000);
    };
    // The audio of a playback stopped while it was on its way goes with its file.
    server.transport().hold("GET", "voicemail/messages/m1/audio");
    // m1's audio is held, so playing m2 replaces it before it arrives. After release, m1's late
    // file is removed and only m2's stays.
    mailbox.play(message("m1"));
    mailbox.play(message("m2"));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.hasPlayer(); }, 5000));
    server.transport().release("GET", "voicemail/messages/m1/audio");
    ASSERT_TRUE(server.waitForAnswers("GET", "voicemail/messages/m1/audio", 1));
    EXPECT_TRUE(filesLeft(1)) << "only the playing message's audio is kept";

    // A stopped playback's file goes.
    mailbox.play(message("m2"));
    // Playing m2 again stops it, and its file goes.
    EXPECT_TRUE(filesLeft(0));

    // So does the file of one that plays to its end.
    mailbox.play(message("m1"));
    // While m1 plays, its one file exists; the 0.3 s audio then ends and the file goes.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.hasPlayer(); }, 5000));
    EXPECT_EQ(temporary.files().size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([this]() { return !mailbox.playing(); }, 5000));
    EXPECT_TRUE(filesLeft(0));
}

TEST_F(MailboxPlayback, OneMessageAtATime)
{
    // A message played while another one's audio is still on its way: the late audio is dropped.
    server.transport().hold("GET", "voicemail/messages/m1/audio");
    // m2 is played while m1's audio is held; releasing m1's audio later does not change what
    // plays.
    mailbox.play(message("m1"));
    mailbox.play(message("m2"));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.hasPlayer(); }, 5000));
    EXPECT_EQ(mailbox.playing(), "m2");
    server.transport().release("GET", "voicemail/messages/m1/audio");
    ASSERT_TRUE(server.waitForAnswers("GET", "voicemail/messages/m1/audio", 1));
    EXPECT_EQ(mailbox.playing(), "m2");

    // Playing the playing message again stops it.
    mailbox.play(message("m2"));
    // Playing the playing message toggles it off: playing, player and loading all clear
    // synchronously.
    EXPECT_EQ(mailbox.playing(), std::nullopt);
    EXPECT_FALSE(mailbox.hasPlayer());
    EXPECT_FALSE(mailbox.loading());

    // Deleting the playing message stops it before the request goes out.
    mailbox.play(message("m3"));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.hasPlayer(); }, 5000));
    // remove() without confirmation clears playback before it returns.
    mailbox.remove(message("m3"), false);
    EXPECT_EQ(mailbox.playing(), std::nullopt);
    EXPECT_FALSE(mailbox.hasPlayer());

    // A message that plays to its end clears the playback.
    mailbox.play(message("m1"));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.hasPlayer(); }, 5000));
    // Reaching the end of the audio clears playing and drops the player.
    EXPECT_TRUE(QTest::qWaitFor([this]() { return !mailbox.playing(); }, 5000));
    EXPECT_FALSE(mailbox.hasPlayer());
}

// Players that are slow to make, as with a sound server that stalls: each waits until the test lets it
// go (or, should the mailbox wait for it on the main thread, until a bound that the test then reports).
struct StalledPlayers {
    // Each call takes the next gate in order through the atomic counter, waits up to 4 s for the
    // test to release it, and then makes a real player with discarding output. A timeout sets
    // waitedOnTheMainThread, since a maker run on the main thread would block the test from ever
    // calling letGo.
    Mailbox::PlayerMaker maker()
    {
        return [this](const QString& audio, QString* error) {
            const int call = entered++;
            if (!gates.at(call).tryAcquire(1, 4000))
                waitedOnTheMainThread = true;
            return Mailbox::playerMaker(AudioPlayer::Output::Discard)(audio, error);
        };
    }
    void letGo(int call) { gates.at(call).release(); }

    // Four gates allow four maker calls; gates.at() throws on a fifth.
    std::array<QSemaphore, 4> gates;
    std::atomic<int> entered {0};
    std::atomic<bool> waitedOnTheMainThread {false};
};

// A second mailbox on the fixture's server, whose players are slow to make: it has begun to play m1,
// and the first player is being made.
class MailboxWithStalledPlayers : public MailboxPlayback {
protected:
    // A second mailbox on the same server plays m1. SetUp returns once its first maker call is
    // waiting on gate 0.
    void SetUp() override
    {
        MailboxPlayback::SetUp();
        // Stops here if the base SetUp hit a fatal failure.
        if (HasFatalFailure())
            return;
        box.start(server.client);
        ASSERT_TRUE(QTest::qWaitFor([this]() { return box.voicemail().has_value(); }, 5000));
        box.play(message("m1"));
        ASSERT_TRUE(QTest::qWaitFor([this]() { return players.entered == 1; }, 5000));
    }

    StalledPlayers players;
    // Declared after players, so players exists before its maker is handed to box.
    Mailbox box {clock, Mailbox::period, players.maker()};
};

TEST_F(MailboxWithStalledPlayers, AMessageWhosePlayerIsSlowToMakeLeavesTheWindowFreeAndStartsWhenReady)
{
    // The player is still being made, and this thread goes on handling events meanwhile.
    bool handled = false;
    // A zero-delay timer runs only if the event loop turns, which it must do while the maker is
    // blocked.
    QTimer::singleShot(0, [&handled]() { handled = true; });
    EXPECT_TRUE(QTest::qWaitFor([&handled]() { return handled; }, 1000));
    EXPECT_EQ(box.playing(), "m1");
    EXPECT_TRUE(box.loading()) << "the sound has not started";
    EXPECT_FALSE(box.hasPlayer());

    // Releasing gate 0 lets the first player finish, and it must start without the maker having
    // timed out.
    players.letGo(0);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return box.hasPlayer(); }, 5000));
    EXPECT_FALSE(players.waitedOnTheMainThread);
    EXPECT_EQ(box.playing(), "m1");
    EXPECT_FALSE(box.loading()) << "started";
    EXPECT_EQ(box.problem(), std::nullopt);
}

TEST_F(MailboxWithStalledPlayers, APlayerMadeForAPlaybackThatWasStoppedIsDropped)
{
    // Stopped, and played again, while the first player is being made: only the second one plays.
    box.play(message("m1"));
    EXPECT_EQ(box.playing(), std::nullopt);
    EXPECT_FALSE(box.loading());
    box.play(message("m1"));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return players.entered == 2; }, 5000));
    // The first player, made for the stopped playback, is dropped: no player appears within 300
    // ms, and loading stays on for the second.
    players.letGo(0);
    EXPECT_FALSE(QTest::qWaitFor([this]() { return box.hasPlayer(); }, 300))
        << "the first player came for a playback that was stopped";
    EXPECT_TRUE(box.loading());

    // Releasing gate 1 starts the second playback.
    players.letGo(1);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return box.hasPlayer(); }, 5000));
    EXPECT_EQ(box.playing(), "m1");
    EXPECT_FALSE(box.loading());
    EXPECT_FALSE(players.waitedOnTheMainThread);
}

// Before start(), no action changes playback or sets a problem or notice.
TEST(Mailbox, ActionsBeforeTheFirstStartDoNothing)
{
    Mailbox mailbox {std::make_shared<ManualTimerFactory>(), Mailbox::period, AudioPlayer::Output::Discard};
    const Voicemail::Message message = Office().voicemail().messages.first();
    QSignalSpy changes(&mailbox, &Mailbox::playingChanged);
    mailbox.play(message);
    mailbox.setHeard(message, true);
    mailbox.claim(message, true, false);
    mailbox.remove(message, false);
    mailbox.block(message);
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(mailbox.playing(), std::nullopt);
    EXPECT_EQ(mailbox.problem(), std::nullopt);
    EXPECT_EQ(mailbox.notice(), std::nullopt);
}

} // namespace
