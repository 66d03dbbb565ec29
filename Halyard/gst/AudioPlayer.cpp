#include <Halyard/gst/AudioPlayer.h>

#include <Halyard/gst/GStreamer.h>
#include <Halyard/gst/PipelineWorker.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <gst/gst.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace halyard {

namespace {

// How long creation waits for the file to be opened and decoded up to its first sample.
constexpr GstClockTime kPrerollTimeout = 3 * GST_SECOND;

} // namespace

// A playback is one playbin. Its bus is read by a sync handler on the streaming threads, which only
// notes the end of the sound and the first error and hands them to the main thread, where the end of a
// playback is dropped once the player has gone. Starting and seeking happen on the main thread: a
// looping sound starts its next round by seeking back to the start there. (Setting a new URI from
// "about-to-finish" instead makes playbin switch to a next group on a streaming thread, and bringing it
// to NULL while that switch runs deadlocks both threads.) Stopping is never done there: bringing a
// playbin to NULL waits for the sound server, which may keep it waiting. A stopped or finished playbin
// is handed to a worker that stops and releases it, and the next playback gets a new one.
struct AudioPlayer::Impl {
    // What the bus handler of one playbin reaches: the player while the playbin is the player's,
    // nothing once it was handed to the worker, which may stop it after the player has gone.
    struct Tap {
        std::mutex mutex;
        Impl* player = nullptr;
    };

    std::unique_ptr<QTemporaryFile> file;
    Output output = Output::Speaker;
    GstElement* playbin = nullptr; // the playback's; none once stopped
    Tap* tap = nullptr; // the playbin's
    QString path;
    std::atomic<bool> loops {false};
    std::atomic<bool> failed {false};
    // Counts play() and stop() calls, so that the end of an earlier playback is told to no one.
    std::atomic<quint64> round {0};
    bool playing = false;
    // Kept PAUSED after it was made, with the first sample ready: the first play() starts it as it is.
    bool ready = false;
    mutable std::mutex errorMutex;
    QString firstError;
    std::function<void()> finished;
    // Expires with the player.
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);

    ~Impl() { retire(); }

    // A new playbin for the file, not started; false with the reason in `error`.
    bool makePlaybin(QString* error)
    {
        GstElement* made = gst_element_factory_make("playbin", nullptr);
        if (!made) {
            *error = QStringLiteral("GStreamer has no playbin");
            return false;
        }
        gst_object_ref_sink(made);
        if (output == Output::Discard) {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            if (!sink) {
                gst_object_unref(made);
                *error = QStringLiteral("GStreamer has no fakesink");
                return false;
            }
            g_object_set(sink, "sync", TRUE, nullptr);
            g_object_set(made, "audio-sink", sink, nullptr);
        }
        g_object_set(made, "uri", QUrl::fromLocalFile(path).toEncoded().constData(), nullptr);
        playbin = made;
        tap = new Tap;
        tap->player = this;
        GstBus* bus = gst_element_get_bus(playbin);
        gst_bus_set_sync_handler(bus, reinterpret_cast<GstBusSyncHandler>(onBusMessage), tap, nullptr);
        gst_object_unref(bus);
        return true;
    }

    // Hands the playbin to a worker that brings it to NULL and releases it, with its tap.
    void retire()
    {
        ready = false;
        if (!playbin)
            return;
        {
            const std::lock_guard lock(tap->mutex);
            tap->player = nullptr;
        }
        PipelineWorker().post(
            [stopping = std::exchange(playbin, nullptr), itsTap = std::exchange(tap, nullptr)]() {
                gst_element_set_state(stopping, GST_STATE_NULL);
                GstBus* bus = gst_element_get_bus(stopping);
                gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
                gst_object_unref(bus);
                gst_object_unref(stopping);
                delete itsTap;
            });
    }

    QString error() const
    {
        const std::lock_guard lock(errorMutex);
        return firstError;
    }

    // On the main thread: the playback of `ofRound` came to the end of the sound or failed.
    void tellFinished(quint64 ofRound)
    {
        if (ofRound != round.load() || !playing)
            return;
        if (!failed && loops && restart())
            return;
        playing = false;
        if (finished) {
            // The callback may destroy the player: it runs from a copy, and nothing follows it.
            const std::function<void()> callback = finished;
            callback();
        }
    }

    // From the start again, for the next round of a looping sound.
    bool restart()
    {
        return playbin
            && gst_element_seek_simple(
                playbin, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0);
    }

    // On a streaming thread.
    void handOverEnd()
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive = std::weak_ptr<const bool>(alive), ofRound = round.load()]() {
                if (!alive.expired())
                    tellFinished(ofRound);
            },
            Qt::QueuedConnection);
    }

    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, Tap* tap)
    {
        const std::lock_guard lock(tap->mutex);
        if (tap->player)
            tell(message, tap->player);
        // Nothing else reads the bus: a dropped message is ours to release.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    static void tell(GstMessage* message, Impl* d)
    {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            // Whether the sound ends here or starts again is the main thread's to decide.
            d->handOverEnd();
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            {
                const std::lock_guard lock(d->errorMutex);
                if (d->firstError.isEmpty())
                    d->firstError = QString::fromUtf8(error ? error->message : "playback failed");
            }
            g_clear_error(&error);
            d->failed = true;
            d->handOverEnd();
            break;
        }
        default:
            break;
        }
    }
};

AudioPlayer::AudioPlayer()
    : d(std::make_unique<Impl>())
{
}

AudioPlayer::~AudioPlayer() = default;

std::unique_ptr<AudioPlayer> AudioPlayer::create(
    const QString& path, Output output, QString* error, Standby standby)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return std::unique_ptr<AudioPlayer>();
    };
    if (!QFileInfo(path).isReadable())
        return fail(QStringLiteral("cannot read ") + path);
    if (QString reason; !gstreamer::start(&reason))
        return fail(reason);

    std::unique_ptr<AudioPlayer> player(new AudioPlayer);
    Impl& impl = *player->d;
    impl.path = path;
    impl.output = output;
    if (QString reason; !impl.makePlaybin(&reason))
        return fail(reason);

    // Open and decode the file now, so that a file that cannot play gives no player.
    GstStateChangeReturn change = gst_element_set_state(impl.playbin, GST_STATE_PAUSED);
    if (change == GST_STATE_CHANGE_ASYNC)
        change = gst_element_get_state(impl.playbin, nullptr, nullptr, kPrerollTimeout);
    if (change == GST_STATE_CHANGE_FAILURE || change == GST_STATE_CHANGE_ASYNC || impl.failed) {
        const QString reason = impl.error();
        return fail(reason.isEmpty() ? QStringLiteral("cannot play ") + path : reason);
    }
    if (standby == Standby::keepReady)
        impl.ready = true;
    else
        impl.retire();
    return player;
}

std::unique_ptr<AudioPlayer> AudioPlayer::createFromData(
    const QByteArray& sound, Output output, QString* error, Standby standby)
{
    // QTemporaryFile creates the file readable and writable by its owner only.
    auto file = std::make_unique<QTemporaryFile>();
    if (!file->open() || file->write(sound) != sound.size() || !file->flush()) {
        if (error)
            *error = QStringLiteral("cannot write the sound to a temporary file");
        return nullptr;
    }
    file->close();
    std::unique_ptr<AudioPlayer> player = create(file->fileName(), output, error, standby);
    if (player)
        player->d->file = std::move(file);
    return player;
}

QString AudioPlayer::path() const
{
    return d->path;
}

bool AudioPlayer::loopsForever() const
{
    return d->loops;
}

void AudioPlayer::setLoopsForever(bool loops)
{
    d->loops = loops;
}

bool AudioPlayer::play()
{
    // A player kept ready is at its first sample already: PAUSED to PLAYING opens nothing. Any other
    // starts a new playbin from the beginning.
    if (!d->ready) {
        d->retire();
        if (QString reason; !d->makePlaybin(&reason)) {
            d->playing = false;
            return false;
        }
    }
    d->ready = false;
    ++d->round;
    d->failed = false;
    d->playing = gst_element_set_state(d->playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    return d->playing;
}

void AudioPlayer::stop()
{
    d->playing = false;
    ++d->round;
    d->retire();
}

void AudioPlayer::setOnFinished(std::function<void()> finished)
{
    d->finished = std::move(finished);
}

bool AudioPlayer::isPlaying() const
{
    return d->playing && !d->failed;
}

} // namespace halyard
