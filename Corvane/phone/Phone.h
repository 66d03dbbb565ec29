#pragma once

#include "Corvane/phone/Alerts.h"
#include "Corvane/phone/MicrophonePermission.h"
#include "Corvane/phone/SystemCallProvider.h"

#include "kit/CallStatus.h"
#include "kit/CorvaneClient.h"
#include "kit/PendingResult.h"

#include <Halyard/call/CallState.h>
#include <Halyard/call/CallTerminationReason.h>
#include <Halyard/client/TxClient.h>
#include <Halyard/config/TxConfig.h>
#include <Halyard/config/TxServerConfiguration.h>
#include <Halyard/time/Clock.h>
#include <Halyard/time/TimerFactory.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace halyard {
class Call;
class PreloadHold;
class SystemCallAction;
} // namespace halyard

namespace corvane {

class SystemCalls;

// The app's phone engine: it keeps the voice line registered with a fresh voice token, places,
// answers and ends calls, runs hold, park and transfer through the PBX server and follows the server's
// view of the call, and keeps what the screens show of it. One per app, kept for the whole process;
// start() and stop() may run any number of times.
//
// Main thread only. Every property signals only when its value changes, except `current`, which
// signals on every store. Failures never escape: they become one line of text in `status` (the line),
// `note` (the outcome of the last call, shown by the dial screen) or `callProblem` (the last failed
// call action, shown by the call screen).
class Phone final : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvane::Phone::Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(std::optional<corvane::Phone::CallInfo> call READ call NOTIFY callChanged)
    Q_PROPERTY(std::optional<kit::CallStatus> server READ server NOTIFY serverChanged)
    Q_PROPERTY(bool acting READ acting NOTIFY actingChanged)
    Q_PROPERTY(std::optional<QString> callProblem READ callProblem NOTIFY callProblemChanged)
    Q_PROPERTY(std::optional<QString> note READ note NOTIFY noteChanged)
    Q_PROPERTY(bool wanted READ wanted NOTIFY wantedChanged)
public:
    // The phone line.
    struct Status {
        enum class Case { off, connecting, ready, problem };

        Case kind = Case::off;
        // Why the line is down; for `problem` only.
        QString problem;

        static Status off() { return {Case::off, {}}; }
        static Status connecting() { return {Case::connecting, {}}; }
        static Status ready() { return {Case::ready, {}}; }
        static Status failed(const QString& text) { return {Case::problem, text}; }

        friend bool operator==(const Status&, const Status&) = default;
    };

    // The one call the screens show.
    struct CallInfo {
        enum class State { ringing, connecting, active, held, reconnecting };

        QUuid id;
        // Rang in here, rather than placed here.
        bool incoming = false;
        // The other party, as far as known (the name may be empty).
        QString name;
        QString number;
        State state = State::connecting;
        bool muted = false;
        // When the call first became active.
        std::optional<QDateTime> since;

        friend bool operator==(const CallInfo&, const CallInfo&) = default;
    };

    // What the phone runs on. The defaults are the app's; tests put the simulator, a scripted engine,
    // virtual time and fakes of the desktop in their place.
    struct Environment {
        // The voice client's engine, timers and network monitor. The phone's own timers (retries,
        // presence, the status watch) come from the same timer factory.
        halyard::TxClient::Environment voice;
        // Where the voice client connects: by default the deployment's signalling and ICE servers.
        halyard::TxServerConfiguration server = halyard::TxServerConfiguration();
        // The time of day that `since` and the auto-answer window are read on.
        std::shared_ptr<halyard::Clock> clock = halyard::Clock::system();
        // The app's one notifier; none shows no notification.
        std::shared_ptr<Notifier> notifier;
        // None: the app's own windows.
        std::shared_ptr<AppWindows> windows;
        // None: the app's voice engine's inputs.
        std::shared_ptr<MicrophonePermission> microphone;
        // Sent with each presence report.
        std::optional<QString> appVersion;
        std::optional<QString> machineModel;
        // The system call bridge. None for the app: Linux has no system call service and no VoIP
        // pushes, and every path that needs the bridge stays idle.
        std::shared_ptr<SystemCalls> system;
    };

    // What the phone makes of a push announcing a call: ring it under a new system call id, the same
    // call pushed again, or nothing to ring.
    struct Pushed {
        enum class Kind { ring, again, busy };

        Kind kind = Kind::busy;
        QUuid id;

        static Pushed ring(const QUuid& id) { return {Kind::ring, id}; }
        static Pushed again(const QUuid& id) { return {Kind::again, id}; }
        static Pushed busy() { return {}; }

        friend bool operator==(const Pushed&, const Pushed&) = default;
    };
    // Brings the app up for a pushed call when the phone is not wanted (the app's start).
    using Starter = std::function<QCoro::Task<>()>;

    // Reconnect delays: after a connect was issued, after the socket closed, after a failure, and
    // after the server refused a voice token with "no_voice".
    static constexpr std::chrono::seconds retryAfterConnect {20};
    static constexpr std::chrono::seconds retryAfterClose {8};
    static constexpr std::chrono::seconds retryAfterFailure {15};
    static constexpr std::chrono::seconds retryAfterNoVoice {120};
    // Presence reports, while started.
    static constexpr std::chrono::seconds heartbeatPeriod {20};
    // The server's view of the call, while active: every 2 s, every second while consulting. The
    // server hears of an answer a moment after the phone, and hold, park and transfer wait for its
    // record: until the first one comes it is asked every quarter second, for the first 3 s.
    static constexpr std::chrono::seconds watchPeriod {2};
    static constexpr std::chrono::seconds consultingWatchPeriod {1};
    static constexpr std::chrono::milliseconds firstRecordWatchPeriod {250};
    static constexpr int firstRecordWatchRounds = 12;
    // A note is news of the last call: it goes after this time (or with the next call).
    static constexpr std::chrono::seconds noteLifetime {60};
    // After a console answer or pick-up, the next incoming call within this time is answered at once.
    static constexpr std::chrono::seconds autoAnswerWindow {8};
    // A pushed call: its server state polled every half second, every 1.5 s once its caller is known;
    // given up after 45 s; presence "ready" sent once after 4 s of a ready line; a failed decline tried
    // once more a second later; an INVITE within 12 s of declining it refused.
    static constexpr std::chrono::milliseconds pushedCallPoll {500};
    static constexpr std::chrono::milliseconds namedPushedCallPoll {1500};
    static constexpr std::chrono::seconds pushedCallLimit {45};
    static constexpr std::chrono::seconds readyPresenceAfter {4};
    static constexpr std::chrono::seconds declineRetryDelay {1};
    static constexpr std::chrono::seconds declinedWindow {12};

    // The voice library's logging in the app: none, from the app's start (before anything of the library
    // exists) and in every configuration the phone builds.
    static constexpr halyard::LogLevel voiceLogLevel = halyard::LogLevel::none;

    // Texts the phone shows.
    static inline const QString notConnectingText = QStringLiteral("The phone service isn't connecting.");
    static inline const QString callLostText = QStringLiteral("The call was lost.");
    static inline const QString callNotPlacedText = QStringLiteral("The call couldn't be placed.");
    // The name a pushed call shows until its caller is known.
    static inline const QString incomingCallText = QStringLiteral("Incoming call");
    static inline const QString microphoneText
        = QStringLiteral("Corvane can't find a microphone. Connect a microphone, or turn one on in your "
                         "system's sound settings.");
    // Whether a note says why a call could not be placed (no microphone, the voice service refused it):
    // the user must act, so it shows as a warning rather than as news of the last call.
    static bool isWarning(const QString& note) { return note == microphoneText || note == callNotPlacedText; }

    // The app's phone: its voice engine, the desktop's windows and microphones, no notifications.
    Phone();
    explicit Phone(Environment environment, QObject* parent = nullptr);
    ~Phone() override;

    // ===== What the screens read ========================================================================

    Status status() const { return m_status; }
    std::optional<CallInfo> call() const { return m_call; }
    // The time of day on the phone's clock, which a call's `since` is read against.
    QDateTime now() const { return m_environment.clock->wallNow(); }
    // The server's view of the current call: the last reply of a call action or of the status watch.
    std::optional<kit::CallStatus> server() const { return m_server; }
    // A server call action is in flight; call actions are not offered meanwhile.
    bool acting() const { return m_acting; }
    std::optional<QString> callProblem() const { return m_callProblem; }
    std::optional<QString> note() const { return m_note; }
    // Whether hold, park and transfer may be offered now.
    bool canControl() const;
    // The voice call in progress.
    std::shared_ptr<halyard::Call> current() const { return m_current; }
    // The phone should be connected: between start() and stop().
    bool wanted() const { return m_wanted; }
    std::shared_ptr<halyard::TxClient> client() const { return m_client; }

    // ===== Lifecycle ====================================================================================

    // Keeps the user's display name (the caller name of outgoing calls) and the server client. Unless
    // already started: starts the presence reports with this client and connects.
    void start(const QString& myName, std::shared_ptr<kit::CorvaneClient> api);
    // Ends the call, the presence reports and any pending reconnect, tells the server the phone is
    // off and disconnects; whatever a connect begun before brings back afterwards is dropped.
    void stop();
    // Returns once the server has answered the "off" of the last stop(), or the request has failed (it
    // has a request's timeout); at once when no stop() told the server anything.
    QCoro::Task<> offReported();
    // Asks for a fresh voice token and connects the voice client with it.
    void connect();

    // ===== Calls ========================================================================================

    // Places a call to `number` (its digits and "*", "#", "+"), when the line is ready and no call
    // exists; `name` is shown for it. Returns at once: the call appears on a later turn of the event
    // loop (or the note says why it could not be placed).
    void dial(const QString& number, const QString& name);
    // Answers the ringing incoming call.
    void answer();
    // Declines the ringing call or ends the call.
    void hangUp();
    void toggleMute();
    // DTMF on the active call; dropped in any other state.
    void sendDigits(const QString& digits);
    // The console answered or picked up a call for this user: the next incoming call within
    // `autoAnswerWindow` is answered at once.
    void expectAnsweredCall();
    // Until when the next incoming call is answered at once; none when it is not.
    std::optional<QDateTime> expecting() const { return m_expecting; }
    void setExpecting(const std::optional<QDateTime>& until) { m_expecting = until; }

    // ===== The system call bridge =======================================================================
    //
    // Only a phone made with a bridge takes these paths; the app's phone has none.

    std::shared_ptr<SystemCalls> system() const { return m_system; }
    // The id under which the system knows the current call.
    std::optional<QUuid> systemID() const { return m_systemID; }
    // The server's id of the pushed call whose INVITE has not come yet.
    std::optional<QString> pendingCall() const;
    // The phone told the server it is away while idle in the background.
    bool asleep() const { return m_asleep; }
    // The system has switched the call audio on.
    bool audioOn() const { return m_audioOn; }
    std::optional<QDateTime> declinedUntil() const { return m_declinedUntil; }
    void setStarter(Starter starter) { m_starter = std::move(starter); }
    // The VoIP push token, as hexadecimal text; registered with the server by the heartbeat.
    std::optional<QString> pushToken() const { return m_pushToken; }
    void setPushToken(const std::optional<QString>& token) { m_pushToken = token; }
    std::optional<QString> pushTokenSent() const { return m_pushTokenSent; }
    // Registers the push token with the server, or withdraws the one registered, when it changed.
    QCoro::Task<> syncPushToken();

    // A push announcing the server's call `callId` (none when the push named no valid one).
    Pushed pushed(const std::optional<QString>& callId);
    // The system's report of a pushed call's ringing is done; one it refused declines the call.
    void incomingReportDone(const QUuid& id, bool ok);
    // The system's actions on the call `id`. performStart answers whether the call could be placed;
    // performAnswer settles its action, now or once the pushed call's INVITE has come.
    bool performStart(const QUuid& id);
    void performAnswer(const QUuid& id, const std::shared_ptr<halyard::SystemCallAction>& action);
    void performEnd(const QUuid& id);
    void performMute(const QUuid& id, bool muted);
    // The system gave up on its answer action for `id`.
    void actionTimedOut(const QUuid& id);
    void audioSessionChanged(bool on);
    void providerReset();

    // ===== Call actions on the server ===================================================================

    // Holds a call the user is talking on, or resumes one the user held.
    void toggleHold();
    void park();
    // Hands the call to `target` (its digits), at once or (`askFirst`) after asking the target.
    void transfer(const QString& target, bool askFirst);
    void completeTransfer();
    void cancelTransfer();

Q_SIGNALS:
    void statusChanged();
    void callChanged();
    void serverChanged();
    void actingChanged();
    void callProblemChanged();
    void noteChanged();
    void currentChanged();
    void wantedChanged();

private:
    class Relay;
    enum class Action { hold, unhold, park, transfer, completeTransfer, cancelTransfer };
    // A completion step of a call action: sees the server's reply and may set `parting`.
    using ActionStep = std::function<void(const std::optional<kit::CallStatus>& reply)>;

    // Lifecycle (PhoneLifecycle.cpp).
    QCoro::Task<> connectWith(std::shared_ptr<kit::CorvaneClient> api, quint64 stops);
    void connectFailed(const std::exception_ptr& error);
    halyard::TxConfig voiceConfiguration(const kit::VoiceToken& token) const;
    // The one pending attempt: replaces the one before. It acts only while the phone is wanted, the line
    // is not ready and there is no call; one that finds a call comes again `delay` later.
    void scheduleRetry(std::chrono::milliseconds delay);
    void retryFired(std::chrono::milliseconds delay);
    // A call has ended: a line that is down has an attempt pending.
    void retryAfterCall();
    QCoro::Task<> beat(quint64 run, std::shared_ptr<kit::CorvaneClient> api);
    // Tells the server, in the background, whether the phone is ready. The report it returns is settled
    // once the server answered or the request failed; none without a server.
    std::shared_ptr<kit::PendingResult<bool>> reportPresence(bool ready);

    // Calls (PhoneCalls.cpp).
    // The codecs calls are placed with: G.722, then PCMU, at 8000 Hz.
    static QList<halyard::TxCodecCapability> preferredCodecs();
    void placeCall(const QString& number, const QString& name);
    bool microphoneAllowed();
    // Mutes or unmutes the microphone of `current`, which is set.
    void muteCurrent(bool muted);
    void finish(const std::optional<halyard::CallTerminationReason>& reason);

    // Call actions (PhoneActions.cpp).
    void act(Action action, ActionStep then, const QString& target = {}, bool askFirst = false);
    static QCoro::Task<kit::CallStatus> request(
        kit::CorvaneClient& api, Action action, const QString& target, bool askFirst);
    QCoro::Task<> runAction(std::shared_ptr<kit::CorvaneClient> api, Action action, QString target,
        bool askFirst, QUuid callId, ActionStep then);
    void watchServerCall();
    // `quickRounds`: how many more rounds may come at `firstRecordWatchPeriod` while the server has no
    // record of the call.
    QCoro::Task<> watchRound(
        quint64 run, QUuid callId, std::shared_ptr<kit::CorvaneClient> api, int quickRounds);
    void endWatch();

    // Voice-client events, delivered by the relay (PhoneEvents.cpp).
    void clientReady();
    void socketClosed();
    // `callLost`: the client gave up on bringing its calls back.
    void clientFailed(bool callLost);
    void incoming(const std::shared_ptr<halyard::Call>& call);
    void callStateChanged(const halyard::CallState& state, const QUuid& id);
    void callEndedRemotely(const QUuid& id, const std::optional<halyard::CallTerminationReason>& reason);
    // The report of an INVITE that came without a push is done.
    static void incomingReported(bool ok, QPointer<Phone> phone, const QUuid& id, bool autoAnswer);

    // Pushed calls (PhonePush.cpp).
    struct Pending {
        QUuid id;
        QString call;
        std::function<void(bool)> answer;
    };
    struct PushWatch;
    void wakeForPush();
    QCoro::Task<> runStarter();
    QCoro::Task<> pollPushedCall(std::shared_ptr<PushWatch> watch);
    void declineOnServer();
    void dropPending(const std::optional<SystemCallEndReason>& reason);
    void sleepIfIdle();
    // Binds the INVITE of the pending pushed call.
    void bindPending(const std::shared_ptr<halyard::Call>& call, const QUuid& id, const QString& name,
        const QString& number);
    // The completion of an answer the system asked for: `settle` hears the outcome on the main thread, and
    // a failed answer ends the call when the system still knows it.
    std::function<void(bool)> answerDone(std::function<void(bool)> settle);
    // Setters: each signals only on change (`current` on every store).
    void setStatus(const Status& status);
    void setCall(const std::optional<CallInfo>& call);
    // An in-place change of the shown call: signals whatever it changed.
    void changeCall(const std::function<void(CallInfo&)>& change);
    void setServer(const std::optional<kit::CallStatus>& server);
    void setActing(bool acting);
    void setCallProblem(const std::optional<QString>& problem);
    void setNote(const std::optional<QString>& note);
    void setCurrent(std::shared_ptr<halyard::Call> call);
    void setWanted(bool wanted);

    Environment m_environment;
    std::shared_ptr<halyard::TimerFactory> m_timers;
    Alerts m_alerts;
    std::shared_ptr<MicrophonePermission> m_microphone;
    // Holds back the engine's loading of the calls' plug-ins until the line is first ready. Until then
    // the window's start-up and first connect start threads and load plug-ins of their own, each of
    // which would wait for a plug-in's load under way; no call can start before the line is ready.
    // Made before the client, which makes the engine.
    std::unique_ptr<halyard::PreloadHold> m_preloadHold;

    Status m_status;
    std::optional<CallInfo> m_call;
    std::optional<kit::CallStatus> m_server;
    bool m_acting = false;
    std::optional<QString> m_callProblem;
    std::optional<QString> m_note;
    // Clears the note when it has been shown for `noteLifetime`.
    std::unique_ptr<halyard::ScheduledTimer> m_noteExpiry;
    std::shared_ptr<halyard::TxClient> m_client;
    std::shared_ptr<halyard::Call> m_current;
    std::shared_ptr<Relay> m_relay;
    std::shared_ptr<kit::CorvaneClient> m_api;
    // The park or transfer message, moved to `note` when the call ends.
    std::optional<QString> m_parting;
    QString m_myName;
    QString m_sipUser;
    bool m_wanted = false;
    std::optional<QDateTime> m_expecting;
    // The one pending reconnect attempt.
    std::unique_ptr<halyard::ScheduledTimer> m_retry;
    // The "off" report of the last stop(), settled once the server answered it or it failed.
    std::shared_ptr<kit::PendingResult<bool>> m_offReport;
    // The presence heartbeat: whether it runs, its run (changed by every start and stop) and its sleep.
    bool m_heartbeating = false;
    quint64 m_heartbeatRun = 0;
    std::unique_ptr<halyard::ScheduledTimer> m_heartbeatSleep;
    // The status watch: at most one per call, from its first ACTIVE until it ends.
    bool m_watching = false;
    quint64 m_watchRun = 0;
    std::unique_ptr<halyard::ScheduledTimer> m_watchSleep;
    // Counts stop() calls: what a connect begun before the last stop brings back is dropped.
    quint64 m_stops = 0;

    // The system call bridge and what it knows (PhonePush.cpp).
    const std::shared_ptr<SystemCalls> m_system;
    std::optional<QUuid> m_systemID;
    std::optional<Pending> m_pending;
    std::optional<QDateTime> m_declinedUntil;
    bool m_asleep = false;
    bool m_backgrounded = false;
    bool m_audioOn = false;
    std::optional<QString> m_pushToken;
    std::optional<QString> m_pushTokenSent;
    Starter m_starter;
    // The pushed call's watch sleeps between its passes; the decline's second attempt waits.
    std::unique_ptr<halyard::ScheduledTimer> m_pushWatchSleep;
    std::list<std::unique_ptr<halyard::ScheduledTimer>> m_declineRetries;
};

} // namespace corvane
