/*
 * Polls the voicemail list, plays one message at a time, and runs the message actions (heard,
 * claim, delete, block) with their confirmation and error texts. Playback takes three steps: the
 * audio is fetched from the server, a player is built from its file on a pool of at most two
 * threads, and the result returns to the main thread by a queued call. A playback counter, raised
 * by each stopPlayback(), tags every step. A step that finds a different count knows the user
 * stopped or chose another message, and it hands its player and audio to the pool to be freed. The
 * actions share finish(), which reports failure or success and may reload.
 */
#include "Corvane/office/Mailbox.h"

#include "Corvane/common/FailureText.h"
#include "Corvane/common/Notifying.h"

#include "kit/CorvaneError.h"

#include <QPointer>

#include <stdexcept>
#include <utility>

namespace corvane {

namespace {

// An audio player that could not be made from the message's audio, or would not start.
struct PlaybackFailed : std::runtime_error {
    PlaybackFailed()
        : std::runtime_error("the message's audio could not be played")
    {
    }
};

// The server's question when it wants a delete or claim confirmed.
std::optional<QString> confirmationQuestion(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const kit::CorvaneError& failure) {
        // Only a server error with code "confirm" counts as a question; any other error, of any
        // type, gives none and is shown as a failure.
        if (failure.kind() == kit::CorvaneError::Kind::server && failure.code() == u"confirm")
            return failure.message();
    } catch (...) {
    }
    return std::nullopt;
}

const QString playVerb = QStringLiteral("play that message");
const QString changeVerb = QStringLiteral("change that message");
const QString deleteVerb = QStringLiteral("delete that message");
const QString blockVerb = QStringLiteral("block that caller");

} // namespace

Mailbox::PlayerMaker Mailbox::playerMaker(halyard::AudioPlayer::Output output)
{
    // Captures the output by value, so the maker stays usable after this call returns.
    return [output](const QString& path, QString* error) {
        return halyard::AudioPlayer::create(path, output, error, halyard::AudioPlayer::Standby::keepReady);
    };
}

Mailbox::Mailbox(std::shared_ptr<halyard::TimerFactory> timers, std::chrono::milliseconds period,
    halyard::AudioPlayer::Output output, QObject* parent)
    : Mailbox(std::move(timers), period, playerMaker(output), parent)
{
}

Mailbox::Mailbox(std::shared_ptr<halyard::TimerFactory> timers, std::chrono::milliseconds period,
    PlayerMaker makePlayer, QObject* parent)
    : QObject(parent)
    , m_makePlayer(std::move(makePlayer))
    , m_loop(period, std::move(timers),
          {
              .fetch = [](kit::CorvaneClient& api) { return api.voicemail(); },
              .fetched = [this](kit::Voicemail voicemail) { setVoicemail(voicemail); },
              .ended = [this]() { setVoicemail(std::nullopt); },
              .failed = [](const std::exception_ptr&) {},
          })
{
    // A second message may be played while the sound server keeps the first one's player waiting.
    m_players.setMaxThreadCount(2);
}

Mailbox::~Mailbox() = default;

void Mailbox::start(std::shared_ptr<kit::CorvaneClient> api)
{
    m_api = api;
    m_loop.start(std::move(api));
}

void Mailbox::stop()
{
    m_loop.stop();
    stopPlayback();
    setVoicemail(std::nullopt);
    setProblem(std::nullopt);
    setConfirming(std::nullopt);
}

void Mailbox::stopPlayback()
{
    // The player is stopped before it is released; the audio file, if any, is freed on the pool
    // instead of here.
    if (m_player)
        m_player->stop();
    m_player.reset();
    if (m_audio)
        putDown(nullptr, std::exchange(m_audio, std::nullopt));
    // Raising the count makes every fetch, build or start step still in flight for the old
    // playback drop its result.
    ++m_playback;
    setPlaying(std::nullopt);
    setLoading(false);
}

void Mailbox::play(const kit::Voicemail::Message& message)
{
    // Playing the message that is already playing turns it off.
    if (m_playing == message.id) {
        stopPlayback();
        return;
    }
    // Stops first even without a client, so a missing client still ends the current playback.
    stopPlayback();
    if (!m_api)
        return;
    setPlaying(message.id);
    setLoading(true);
    setProblem(std::nullopt);
    fetchAndPlay(m_api, message.id, m_playback);
}

QCoro::Task<> Mailbox::fetchAndPlay(std::shared_ptr<kit::CorvaneClient> api, QString id, quint64 playback)
{
    const QPointer<Mailbox> self(this);
    std::optional<kit::BodyFile> audio;
    try {
        audio = co_await api->voicemailAudio(id);
    } catch (...) {
        if (self)
            playbackFailed(std::current_exception(), id, playback);
        co_return;
    }
    // The playback number was taken when play() started; if stopPlayback() ran since, the two
    // differ.
    if (!self || m_playback != playback) {
        // Stopped, or another message played meanwhile.
        if (self)
            putDown(nullptr, std::move(audio));
        co_return;
    }
    prepare(std::move(*audio), id, playback);
}

void Mailbox::prepare(kit::BodyFile audio, QString id, quint64 playback)
{
    // Runs on the pool, so the player is built off the main thread; `this` is used only to post
    // the result back.
    m_players.start([this, make = m_makePlayer, audio = std::move(audio), id = std::move(id), playback]() {
        // Held in a shared box: a queued call's function is copied.
        auto made = std::make_shared<std::unique_ptr<halyard::AudioPlayer>>();
        QString reason;
        *made = make(audio.path(), &reason);
        // Dropped with the mailbox, which waits for this job before it goes.
        QMetaObject::invokeMethod(
            this,
            [this, made, audio, id, playback]() { startPlaying(std::move(*made), audio, id, playback); },
            Qt::QueuedConnection);
    });
}

void Mailbox::putDown(std::unique_ptr<halyard::AudioPlayer> player, std::optional<kit::BodyFile> audio)
{
    // Both are moved into a pool job, so tearing down the player and the file happens off the main
    // thread. The player goes in a shared_ptr so that the job's function stays copyable.
    m_players.start([unwanted = std::shared_ptr<halyard::AudioPlayer>(std::move(player)),
                        audio = std::move(audio)]() mutable {
        unwanted.reset();
        audio.reset();
    });
}

void Mailbox::startPlaying(
    std::unique_ptr<halyard::AudioPlayer> player, kit::BodyFile audio, const QString& id, quint64 playback)
{
    if (m_playback != playback) {
        // Stopped, or another message played meanwhile.
        putDown(std::move(player), std::move(audio));
        return;
    }
    // A null player means the build failed: the audio is freed and the generic playback error is
    // shown.
    if (!player) {
        putDown(nullptr, std::move(audio));
        playbackFailed(std::make_exception_ptr(PlaybackFailed()), id, playback);
        return;
    }
    const QPointer<Mailbox> self(this);
    // When the message ends, playback stops only if it is still this playback; a later one is left
    // alone.
    player->setOnFinished([self, playback]() {
        if (self && self->m_playback == playback)
            self->stopPlayback();
    });
    // Stored before play(), so a failed start is cleaned up by stopPlayback() through
    // playbackFailed().
    m_player = std::move(player);
    m_audio = std::move(audio);
    if (!m_player->play()) {
        playbackFailed(std::make_exception_ptr(PlaybackFailed()), id, playback);
        return;
    }
    setLoading(false);
    reload();
}

void Mailbox::playbackFailed(const std::exception_ptr& error, const QString& id, quint64 playback)
{
    // Ignored unless this exact playback is still the one shown, so a late failure cannot stop a
    // newer message.
    if (m_playback != playback || m_playing != id)
        return;
    stopPlayback();
    showFailure(error, playVerb);
}

QCoro::Task<> Mailbox::reload()
{
    const QPointer<Mailbox> self(this);
    const std::shared_ptr<kit::CorvaneClient> api = m_api;
    if (!api)
        co_return;
    try {
        const kit::Voicemail voicemail = co_await api->voicemail();
        if (self)
            setVoicemail(voicemail);
    } catch (...) {
        // The next poll brings the mailbox up to date.
    }
}

void Mailbox::setHeard(const kit::Voicemail::Message& message, bool heard)
{
    if (!m_api)
        return;
    setProblem(std::nullopt);
    finish(
        m_api->setHeard(message.id, heard),
        [this](const std::exception_ptr& error) { showFailure(error, changeVerb); }, {}, true);
}

void Mailbox::claim(const kit::Voicemail::Message& message, bool claimed, bool confirm)
{
    if (!m_api)
        return;
    setProblem(std::nullopt);
    // A pending question is cleared before the request; if the server again wants confirmation, a
    // new one is set.
    setConfirming(std::nullopt);
    finish(
        m_api->setClaimed(message.id, claimed, confirm),
        [this, message](const std::exception_ptr& error) { confirmOrShow(error, message, true, changeVerb); },
        {}, true);
}

void Mailbox::remove(const kit::Voicemail::Message& message, bool confirm)
{
    if (!m_api)
        return;
    setProblem(std::nullopt);
    setConfirming(std::nullopt);
    // Deleting the message that is playing stops its playback first.
    if (m_playing == message.id)
        stopPlayback();
    finish(
        m_api->deleteMessage(message.id, confirm),
        [this, message](
            const std::exception_ptr& error) { confirmOrShow(error, message, false, deleteVerb); },
        {}, true);
}

void Mailbox::block(const kit::Voicemail::Message& message)
{
    if (!m_api)
        return;
    setProblem(std::nullopt);
    // Blocking shows a notice on success and does not reload the list.
    setNotice(std::nullopt);
    setBlocking(std::nullopt);
    finish(
        m_api->blockCaller(message.id),
        [this](const std::exception_ptr& error) { showFailure(error, blockVerb); },
        [this]() {
            setNotice(QStringLiteral(
                "That caller is blocked. To unblock, see Blocked callers on your Account page."));
        },
        false);
}

QCoro::Task<> Mailbox::finish(QCoro::Task<> request, std::function<void(const std::exception_ptr&)> failed,
    std::function<void()> succeeded, bool reloading)
{
    const QPointer<Mailbox> self(this);
    const std::exception_ptr failure = (co_await outcomeOf(std::move(request))).failure;
    // If the mailbox is gone, neither callback runs and there is no reload.
    if (!self)
        co_return;
    if (failure)
        failed(failure);
    else if (succeeded)
        succeeded();
    // The reload follows both success and failure.
    if (reloading)
        co_await reload();
}

void Mailbox::confirmOrShow(
    const std::exception_ptr& error, const kit::Voicemail::Message& message, bool claim, const QString& verb)
{
    if (const std::optional<QString> question = confirmationQuestion(error))
        setConfirming(Confirmation {message, *question, claim});
    else
        showFailure(error, verb);
}

void Mailbox::showFailure(const std::exception_ptr& error, const QString& verb)
{
    // Example: a failed delete that is neither a transport error nor the server client's error
    // shows "Couldn't delete that message."
    setProblem(serverFailureText(error).value_or(QStringLiteral("Couldn't %1.").arg(verb)));
}

void Mailbox::setVoicemail(const std::optional<kit::Voicemail>& voicemail)
{
    assignNotifying(this, m_voicemail, voicemail, &Mailbox::voicemailChanged);
}

void Mailbox::setPlaying(const std::optional<QString>& id)
{
    assignNotifying(this, m_playing, id, &Mailbox::playingChanged);
}

void Mailbox::setLoading(bool loading)
{
    assignNotifying(this, m_loading, loading, &Mailbox::loadingChanged);
}

void Mailbox::setProblem(const std::optional<QString>& problem)
{
    assignNotifying(this, m_problem, problem, &Mailbox::problemChanged);
}

void Mailbox::setNotice(const std::optional<QString>& notice)
{
    assignNotifying(this, m_notice, notice, &Mailbox::noticeChanged);
}

void Mailbox::setBlocking(const std::optional<kit::Voicemail::Message>& message)
{
    assignNotifying(this, m_blocking, message, &Mailbox::blockingChanged);
}

void Mailbox::setConfirming(const std::optional<Confirmation>& confirmation)
{
    // Always emits, even when the value is unchanged.
    m_confirming = confirmation;
    Q_EMIT confirmingChanged();
}

} // namespace corvane
