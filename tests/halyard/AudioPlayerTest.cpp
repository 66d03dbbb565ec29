// The tone player on GStreamer, played into a silent sink in real time.
#include "StallMeter.h"
#include "StuckElements.h"

#include <Halyard/gst/AudioPlayer.h>
#include <Halyard/gst/PipelineWorker.h>
#include <Halyard/gst/SoundResources.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <thread>

using halyard::AudioPlayer;

namespace {

// A WAV file of `seconds` of tone, written by GStreamer itself.
bool writeToneFile(const QString& path, double seconds)
{
    gst_init(nullptr, nullptr);
    const int samples = int(seconds * 8000);
    const QString description = QStringLiteral(
        "audiotestsrc num-buffers=%1 samplesperbuffer=100 ! audio/x-raw,rate=8000,channels=1 ! "
        "wavenc ! filesink location=\"%2\"")
                                    .arg(samples / 100)
                                    .arg(path);
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
    if (!pipeline)
        return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool done = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return done;
}

struct AudioPlayerFixture : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        shortTone = directory.filePath("short.wav");
        ASSERT_TRUE(writeToneFile(shortTone, 0.2));
    }

    QTemporaryDir directory;
    QString shortTone;
};

TEST_F(AudioPlayerFixture, ALoopingPlayerPlaysOnUntilStoppedAndAPlainOneEnds)
{
    QString error;
    std::unique_ptr<AudioPlayer> looping
        = AudioPlayer::create(shortTone, AudioPlayer::Output::Discard, &error);
    std::unique_ptr<AudioPlayer> once = AudioPlayer::create(shortTone, AudioPlayer::Output::Discard, &error);
    ASSERT_TRUE(looping && once) << error.toStdString();
    EXPECT_FALSE(looping->isPlaying());

    looping->setLoopsForever(true);
    looping->play();
    once->play();
    EXPECT_TRUE(looping->isPlaying());
    EXPECT_TRUE(once->isPlaying());
    EXPECT_TRUE(QTest::qWaitFor([&once]() { return !once->isPlaying(); }, 3000)) << "a 0.2 s sound ends";
    QTest::qWait(500);
    EXPECT_TRUE(looping->isPlaying()) << "three rounds later";
    // Still playing, not stuck at the start of a round: without looping it comes to its end.
    looping->setLoopsForever(false);
    EXPECT_TRUE(QTest::qWaitFor([&looping]() { return !looping->isPlaying(); }, 3000))
        << "the last round ends";

    looping->setLoopsForever(true);
    looping->play();
    looping->stop();
    EXPECT_FALSE(looping->isPlaying());
    looping->play();
    EXPECT_TRUE(looping->isPlaying()) << "a stopped player starts again";
}

TEST_F(AudioPlayerFixture, FilesThatCannotPlayGiveNoPlayer)
{
    QFile text(directory.filePath("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a sound file, only words\n");
    text.close();

    for (const QString& path : {text.fileName(), directory.filePath("absent.wav"), directory.path()}) {
        QString error;
        EXPECT_EQ(AudioPlayer::create(path, AudioPlayer::Output::Discard, &error), nullptr)
            << path.toStdString();
        EXPECT_FALSE(error.isEmpty()) << path.toStdString();
    }
}

TEST_F(AudioPlayerFixture, ASoundInMemoryPlaysFromAPrivateFileAndTellsItsEnd)
{
    QFile tone(shortTone);
    ASSERT_TRUE(tone.open(QIODevice::ReadOnly));
    const QByteArray sound = tone.readAll();

    QString error;
    std::unique_ptr<AudioPlayer> player
        = AudioPlayer::createFromData(sound, AudioPlayer::Output::Discard, &error);
    ASSERT_TRUE(player) << error.toStdString();
    const QString path = player->path();
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    auto ends = std::make_shared<int>(0);
    player->setOnFinished([ends]() { ++*ends; });

    // A playback stopped before its end is not told.
    ASSERT_TRUE(player->play());
    player->stop();
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(QTest::qWaitFor([&ends]() { return *ends == 1; }, 3000));
    EXPECT_FALSE(player->isPlaying());

    // The player may go from inside its own callback; its file goes with it.
    player->setOnFinished([&player]() { player.reset(); });
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(QTest::qWaitFor([&player]() { return player == nullptr; }, 3000));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(*ends, 1);

    for (const QByteArray& notSound : {QByteArray("not a sound, only words\n"), QByteArray()}) {
        QString reason;
        EXPECT_EQ(AudioPlayer::createFromData(notSound, AudioPlayer::Output::Discard, &reason), nullptr);
        EXPECT_FALSE(reason.isEmpty());
    }
}

TEST_F(AudioPlayerFixture, APlayerMadeOnAWorkerThreadAndKeptReadyPlaysHereAndTellsItsEndHere)
{
    QString error;
    std::unique_ptr<AudioPlayer> player;
    std::thread maker([this, &player, &error]() {
        player = AudioPlayer::create(
            shortTone, AudioPlayer::Output::Discard, &error, AudioPlayer::Standby::keepReady);
    });
    maker.join();
    ASSERT_TRUE(player) << error.toStdString();
    EXPECT_FALSE(player->isPlaying());
    auto ends = std::make_shared<QList<QThread*>>();
    player->setOnFinished([ends]() { ends->append(QThread::currentThread()); });

    ASSERT_TRUE(player->play());
    ASSERT_TRUE(QTest::qWaitFor([&ends]() { return ends->size() == 1; }, 3000));
    EXPECT_EQ(ends->first(), QThread::currentThread());
    // Once played, it starts from the beginning again like any other.
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(QTest::qWaitFor([&ends]() { return ends->size() == 2; }, 3000));
}

// Stopping a playback waits for the sound server, which may keep it waiting: never on the thread that
// plays. Here the desktop's sink is one whose stop blocks for 5 s; the player is made (and its first
// playbin put down), played, stopped, played again and dropped, and the thread goes on regardless.
TEST_F(AudioPlayerFixture, ASinkThatBlocksAsItStopsHoldsUpNoneOfThePlayersCalls)
{
    namespace stuck = halyard::test::stuck;
    ASSERT_TRUE(stuck::install());
    const int startedBefore = stuck::started();
    const auto sinksStarted = [startedBefore](int count) {
        return QTest::qWaitFor(
            [startedBefore, count]() { return stuck::started() - startedBefore == count; }, 3000);
    };
    // Making a player waits for its sound to be decoded (a worker's wait, or a test's); what follows
    // is the thread's own.
    QString error;
    std::unique_ptr<AudioPlayer> player
        = AudioPlayer::create(shortTone, AudioPlayer::Output::Speaker, &error);
    ASSERT_TRUE(player) << error.toStdString();
    StallMeter thread(5);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(sinksStarted(2)) << "made, and playing";
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(sinksStarted(3)) << "playing again";
    player.reset();
    EXPECT_TRUE(QTest::qWaitFor([]() { return stuck::waiting() == 3; }, 5000))
        << "three playbins stop at once, each on its own";
    // A few ms here, its margin a busy machine's; a stop on this thread would hold it 5 s.
    EXPECT_LT(thread.longestGapMs(), 250);
    stuck::release();
    EXPECT_TRUE(halyard::PipelineWorker::finishAll(std::chrono::seconds(10)));
}

TEST(SoundResources, TheBuildShipsTheRingtoneAndOnlyPlainNamesAreLookedUp)
{
    const std::optional<QString> ring = halyard::bundledSoundPath("ring.wav");
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->endsWith("/share/corvane/sounds/ring.wav"));
    EXPECT_GT(QFileInfo(*ring).size(), 44);
    QString error;
    EXPECT_NE(AudioPlayer::create(*ring, AudioPlayer::Output::Discard, &error), nullptr)
        << error.toStdString();

    for (const char* name : {"", ".", "..", "../sounds/ring.wav", "/etc/hostname", "Ring.wav", "missing.wav"})
        EXPECT_EQ(halyard::bundledSoundPath(QString::fromLatin1(name)), std::nullopt) << name;
}

} // namespace
