#pragma once

#include "Corvane/office/PollingLoop.h"

#include "kit/BodyFile.h"
#include "kit/CorvaneClient.h"
#include "kit/Voicemail.h"

#include <Halyard/gst/AudioPlayer.h>
#include <Halyard/time/TimerFactory.h>

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The linked extension's voicemail: the mailbox as the server last reported it, refreshed every 15
// seconds while started; the playback of one message at a time; and the user's actions on messages
// (heard, claim, delete, block), each failure shown as one line in `problem`. A delete or claim that
// the server wants confirmed becomes the question in `confirming`. Main thread only.
class Mailbox final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<kit::Voicemail> voicemail READ voicemail NOTIFY voicemailChanged)
    Q_PROPERTY(std::optional<QString> playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(std::optional<QString> problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(std::optional<QString> notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(std::optional<kit::Voicemail::Message> blocking READ blocking WRITE setBlocking NOTIFY
            blockingChanged)
    Q_PROPERTY(
        std::optional<Confirmation> confirming READ confirming WRITE setConfirming NOTIFY confirmingChanged)
public:
    static constexpr std::chrono::milliseconds period = std::chrono::seconds(15);

    // A delete or claim the server asked to have confirmed.
    struct Confirmation {
        kit::Voicemail::Message message;
        // The server's question, to put to the user as it is.
        QString question;
        // True for a claim, false for a delete.
        bool claim = false;

        friend bool operator==(const Confirmation& a, const Confirmation& b) = default;
    };

    // Makes the player of a message's audio, from the file at `path`; none, with the reason in `error`,
    // when it cannot. It runs on a worker thread: making a player waits until the sound server has the
    // first sample, which takes seconds when the server stalls.
    using PlayerMaker
        = std::function<std::unique_ptr<halyard::AudioPlayer>(const QString& path, QString* error)>;
    // Players that play to `output`, ready to start the moment they are made.
    static PlayerMaker playerMaker(halyard::AudioPlayer::Output output);

    explicit Mailbox(std::shared_ptr<halyard::TimerFactory> timers = halyard::TimerFactory::system(),
        std::chrono::milliseconds period = Mailbox::period,
        halyard::AudioPlayer::Output output = halyard::AudioPlayer::Output::Speaker,
        QObject* parent = nullptr);
    Mailbox(std::shared_ptr<halyard::TimerFactory> timers, std::chrono::milliseconds period,
        PlayerMaker makePlayer, QObject* parent = nullptr);
    // Waits for a player still being made.
    ~Mailbox() override;

    // The mailbox as last fetched; none before the first fetch, after stop() and once the server ended
    // the loop.
    std::optional<kit::Voicemail> voicemail() const { return m_voicemail; }
    // The id of the message whose audio is being fetched or played.
    std::optional<QString> playing() const { return m_playing; }
    // The `playing` message's audio is being fetched, or its player made: true until the sound starts.
    bool loading() const { return m_loading; }
    // The failure text of the last action that failed.
    std::optional<QString> problem() const { return m_problem; }
    // Said after a caller was blocked; cleared by the next block().
    std::optional<QString> notice() const { return m_notice; }
    // The message whose caller the screen is asking the user to block.
    std::optional<kit::Voicemail::Message> blocking() const { return m_blocking; }
    void setBlocking(const std::optional<kit::Voicemail::Message>& message);
    std::optional<Confirmation> confirming() const { return m_confirming; }
    // Notifies on every assignment.
    void setConfirming(const std::optional<Confirmation>& confirmation);
    // The client of the last start(); never cleared.
    std::shared_ptr<kit::CorvaneClient> api() const { return m_api; }
    bool isPolling() const { return m_loop.isRunning(); }
    // Whether a player holds the `playing` message's audio.
    bool hasPlayer() const { return m_player != nullptr; }

    // Keeps `api` and starts polling with it unless a loop runs (which keeps its own client).
    void start(std::shared_ptr<kit::CorvaneClient> api);
    // Ends polling and playback; clears the mailbox, `problem` and `confirming`. Actions under way
    // still show their outcome when they end.
    void stop();

    void stopPlayback();
    // Plays the message's audio, or stops it when it is the `playing` one.
    void play(const kit::Voicemail::Message& message);
    void setHeard(const kit::Voicemail::Message& message, bool heard);
    // Asks again with `confirm` after the server asked to have the claim confirmed.
    void claim(const kit::Voicemail::Message& message, bool claimed, bool confirm);
    void remove(const kit::Voicemail::Message& message, bool confirm);
    void block(const kit::Voicemail::Message& message);

Q_SIGNALS:
    void voicemailChanged();
    void playingChanged();
    void loadingChanged();
    void problemChanged();
    void noticeChanged();
    void blockingChanged();
    void confirmingChanged();

private:
    QCoro::Task<> fetchAndPlay(std::shared_ptr<kit::CorvaneClient> api, QString id, quint64 playback);
    // Makes the player of `audio` on a worker thread and starts it on this one, unless another playback
    // has begun by then.
    void prepare(kit::BodyFile audio, QString id, quint64 playback);
    void startPlaying(std::unique_ptr<halyard::AudioPlayer> player, kit::BodyFile audio, const QString& id,
        quint64 playback);
    // Lets a player and its audio go on a worker thread: stopping a player may wait on the sound server,
    // and removing a large file on the disk.
    void putDown(std::unique_ptr<halyard::AudioPlayer> player, std::optional<kit::BodyFile> audio);
    void playbackFailed(const std::exception_ptr& error, const QString& id, quint64 playback);
    QCoro::Task<> reload();
    // Awaits an action's request, then shows its outcome (when the mailbox is still there) and, when
    // `reloading`, reloads the list whatever the outcome.
    QCoro::Task<> finish(QCoro::Task<> request, std::function<void(const std::exception_ptr&)> failed,
        std::function<void()> succeeded, bool reloading);
    // After a delete or claim failed: the server's question when it asked for a confirmation, else the
    // failure text.
    void confirmOrShow(const std::exception_ptr& error, const kit::Voicemail::Message& message, bool claim,
        const QString& verb);
    void showFailure(const std::exception_ptr& error, const QString& verb);

    void setVoicemail(const std::optional<kit::Voicemail>& voicemail);
    void setPlaying(const std::optional<QString>& id);
    void setLoading(bool loading);
    void setProblem(const std::optional<QString>& problem);
    void setNotice(const std::optional<QString>& notice);

    std::optional<kit::Voicemail> m_voicemail;
    std::optional<QString> m_playing;
    bool m_loading = false;
    std::optional<QString> m_problem;
    std::optional<QString> m_notice;
    std::optional<kit::Voicemail::Message> m_blocking;
    std::optional<Confirmation> m_confirming;
    std::shared_ptr<kit::CorvaneClient> m_api;
    PlayerMaker m_makePlayer;
    std::unique_ptr<halyard::AudioPlayer> m_player;
    // The file the player plays.
    std::optional<kit::BodyFile> m_audio;
    // Counts stopPlayback() calls: a player or audio that arrives for an earlier playback is dropped.
    quint64 m_playback = 0;
    PollingLoop<kit::Voicemail> m_loop;
    // Where players are made, and unwanted ones put down. Last: it goes first, waiting for its jobs.
    QThreadPool m_players;
};

} // namespace corvane
