#pragma once

#include <Halyard/call/CallProtocol.h>
#include <Halyard/call/CallState.h>
#include <Halyard/call/MediaEnvironment.h>
#include <Halyard/call/NetworkMonitor.h>
#include <Halyard/config/TxConfig.h>
#include <Halyard/config/TxServerConfiguration.h>
#include <Halyard/rtc/RTCError.h>
#include <Halyard/rtc/AudioSessionRoute.h>
#include <Halyard/signalling/AnonymousLoginMessage.h>
#include <Halyard/signalling/CauseCode.h>
#include <Halyard/signalling/CustomHeaderData.h>
#include <Halyard/signalling/GatewayStates.h>
#include <Halyard/signalling/SocketDelegate.h>
#include <Halyard/signalling/TxCodecCapability.h>

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace halyard {

class AIAssistantManager;
class Call;
class Message;
class RTCAudioSession;
class ScheduledTimer;
class SignalingHealthMonitor;
class Socket;
class SystemCallAction;
class TxClientDelegate;

// The application's client of the voice gateway: it owns the signalling socket, logs in with a token or
// a SIP user name and password, follows the gateway's registration until "REGED", keeps the table of
// calls, dispatches every received message, and reports through its delegate.
//
// Everything of the client runs on the main thread: the application's calls, the socket's events, the
// calls' reports and its timers (made through the environment's TimerFactory).
class TxClient final : public SocketDelegate,
                       public CallProtocol,
                       public std::enable_shared_from_this<TxClient> {
public:
    // What the client and its calls run on.
    struct Environment {
        // The calls' engine, timers and tone output; the client's own timers come from the same factory.
        MediaEnvironment media;
        // None: the process's monitor (NetworkMonitor::shared()).
        std::shared_ptr<NetworkMonitor> networkMonitor;
        // The built-in servers a call announced by push connects to; none: the deployment's
        // (InternalConfig::defaultInstance()).
        std::optional<InternalConfig> servers;
    };

    // How far the login of a call announced by push has come.
    enum class PushCallState { idle, loginSent, inviteReceived };

    // The system's answer to a call whose INVITE has not arrived yet, with what to answer it with.
    struct PendingCallKitAnswer {
        std::shared_ptr<SystemCallAction> action;
        CustomHeaders headers;
        bool debug = false;
    };

    // A call ended here, remembered until its BYE has reached the gateway (and a while after, so that
    // a re-offer of the call is refused with a BYE).
    struct LocalHangup {
        CauseCode causeCode = CauseCode::NORMAL_CLEARING;
        bool byePending = false;
    };

    // Seconds between the registration checks, and how many checks a registration gets.
    static constexpr double kRegisterCheckInterval = 3.0;
    static constexpr int kRegisterRetryCount = 3;
    // How many locally ended calls are remembered.
    static constexpr int kMaxLocalHangups = 16;
    // The gateway's authentication error code.
    static constexpr const char* AUTH_ERROR_CODE = "-32001";
    // Seconds a pushed call's INVITE may take after the re-attach before the call is given up.
    static constexpr double kInviteTimeoutInterval = 10.0;

    // A client with a fresh session id and the default server configuration. It starts the network
    // monitor and becomes its listener.
    static std::shared_ptr<TxClient> create(Environment environment = {});
    ~TxClient() override;
    TxClient(const TxClient&) = delete;
    TxClient& operator=(const TxClient&) = delete;

    std::shared_ptr<TxClientDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TxClientDelegate> delegate) { m_delegate = std::move(delegate); }

    // Connection and registration.
    //
    // Checks the configuration (throwing its TxError and changing nothing), then opens a new socket to
    // the configuration's signalling server; the login follows when it opens, and the outcome arrives
    // through the delegate. Calls, timers and the push state are left as they are.
    void connect(const TxConfig& txConfig, const TxServerConfiguration& serverConfiguration);
    // `configuration` with the gateway's voice SDK id in its push metadata: the id it carries is kept
    // for later connections, or the one kept before is put in.
    TxServerConfiguration serverConfigurationWithVoiceSdkId(const TxServerConfiguration& configuration);
    // Opens the socket without logging in (the push flows log in later).
    void connectSocketOnly(const TxServerConfiguration& serverConfiguration);
    // Logs in with the configuration kept by the push flow; `declinePush` declines the pushed call.
    void performLogin(bool declinePush);
    // Hangs up every call, empties the call table, closes the socket and reports socketClosed.
    void disconnect();
    // The socket is open.
    bool isConnected() const;
    // The gateway's state is "REGED".
    bool isRegistered() const { return m_gatewayState == GatewayStates::REGED; }
    GatewayStates gatewayState() const { return m_gatewayState; }
    // A registration state from the gateway: "REGED" makes the client ready; any other state is checked
    // again 3.0 s later, up to three times.
    void updateGatewayState(GatewayStates newState);
    // The signalling session id sent with every login; a new one after every loss of the connection.
    std::optional<QString> getSessionId() const { return m_sessionId; }
    std::optional<QString> voiceSdkId() const { return m_voiceSdkId; }
    std::shared_ptr<Socket> socket() const { return m_socket; }
    const std::optional<TxConfig>& txConfig() const { return m_txConfig; }
    const TxServerConfiguration& serverConfiguration() const { return m_serverConfiguration; }

    // Calls.
    //
    // Places a call to `destinationNumber` under `callId` and makes it the current call. Throws
    // TxError: without a session id, without a connected socket, or without a destination.
    std::shared_ptr<Call> newCall(const QString& callerName, const QString& callerNumber,
        const QString& destinationNumber, const QUuid& callId, const std::optional<QString>& clientState = {},
        const CustomHeaders& customHeaders = {},
        const std::optional<QList<TxCodecCapability>>& preferredCodecs = std::nullopt,
        bool enableQualityMetrics = false);
    // The call under its app call id, or under its signalling id when the two differ.
    std::shared_ptr<Call> getCall(const QUuid& callId) const;
    // The call table, keyed by app call id: each call from creation until it is DONE.
    const QHash<QUuid, std::shared_ptr<Call>>& calls() const { return m_calls; }
    // The call set up or answered last.
    QUuid currentCallId() const { return m_currentCallId; }
    // The audio codecs the engine can send, in its order.
    QList<TxCodecCapability> getSupportedAudioCodecs() const;
    // Audio.
    //
    // Whether the loudspeaker is on: set by setSpeaker, cleared by setEarpiece and when a call ends,
    // and following the route when the route changes by category, override or configuration.
    bool isSpeakerEnabled() const override { return m_isSpeakerEnabled; }
    // Whether calls carry sound: the engine's audio is enabled. Writing hands the audio over or takes
    // it back.
    bool isAudioDeviceEnabled() const;
    void setIsAudioDeviceEnabled(bool enabled);
    // Lets calls carry sound: the audio session set up for calls and activated. Calls stay silent until
    // this is called (the app calls it when it places a call and when a call becomes active).
    void enableAudioSession();
    // Takes the sound away from calls: playback category, session deactivated.
    void disableAudioSession();
    // The built-in speaker forced, or the choice given back to the route.
    void setSpeaker();
    void setEarpiece();
    // Forces the speaker and checks 0.1 s later that the route has it, up to `maximumAttempts` times.
    void restoreSpeaker(int maximumAttempts, int attempt);
    // Five attempts of the above; a call asks for it after handling a message while the speaker is on.
    void restoreSpeakerAfterReconnect() override;

    // Recovery.
    //
    // Reconnects to recover the live calls (or to deliver a BYE owed while the connection was down):
    // the calls turn RECONNECTING, the reconnect timeout starts, the current call's peer goes and the
    // socket closes with a reconnect 1.0 s after its closing event; the gateway re-attaches the calls
    // after the new login. `forceRelay`: the next re-attached call uses relay candidates only.
    void reconnect(bool forceRelay);
    // Gives every call `state`, when at least one call is live (neither NEW nor DONE).
    void updateActiveCallsState(const CallState& state);
    // The timeout that ends the live calls when no reconnect brings them back: the configuration's
    // reconnectTimeout (60 s without a configuration), counted from the latest start. When it fires
    // every call ends, the client disconnects and reports clientFailed.
    void startReconnectTimeout();
    void stopReconnectTimeout();
    bool isReconnectTimeoutRunning() const { return bool(m_reconnectTimeoutTimer); }
    // While the reconnect timeout runs, a connection refused, failed or closed before the calls came
    // back is tried again: 1 s later, then 2 s, 4 s and every 8 s, so that calls outlive any outage
    // of the gateway shorter than the timeout.
    static constexpr int kFirstReconnectRetryDelay = 1;
    static constexpr int kLongestReconnectRetryDelay = 8;
    // The one-shot relay switch of the next re-attached call.
    bool forceRelayForNextRecoveredCall() const { return m_forceRelayForNextRecoveredCall; }
    // The watcher of the live call and of the signalling, made on first use and kept.
    std::shared_ptr<SignalingHealthMonitor> signalingHealthMonitor();

    // Calls announced by push, and the system's call service.
    //
    // These paths serve a desktop whose system announces calls by push and shows them in its own call
    // interface; the application on Linux has neither and never takes them.
    //
    // A push announcing a call: keeps the configuration and the payload (with its "voice_sdk_id" and
    // "call_id"), makes a placeholder call under the pushed call id and opens the socket without logging
    // in, unless a call is ACTIVE or HELD, whose connection brings the INVITE. Switches the file log on
    // in every case. Throws TxError voiceSdkIsRequired without a text "voice_sdk_id".
    void processVoIPNotification(const TxConfig& txConfig, const TxServerConfiguration& serverConfiguration,
        const QJsonObject& pushMetaData);
    // The system answers a call: a pushed call logs in (connecting first when needed) and is answered
    // when its INVITE comes; a known call is answered at once; any other is kept for its INVITE.
    void answerFromCallkit(
        const std::shared_ptr<SystemCallAction>& action, const CustomHeaders& headers, bool debug);
    // The system ends a call: a pushed call is declined through a declining login (connecting first when
    // needed); a known call is hung up; for any other the action fails.
    void endCallFromCallkit(
        const std::shared_ptr<SystemCallAction>& action, const std::optional<QUuid>& callId = {});
    // The system answers kept for their INVITE, by system call id. An action replaced by another for the
    // same call, gone stale (complete, or past its timeout) or removed is failed.
    void storePendingCallKitAnswer(
        const std::shared_ptr<SystemCallAction>& action, const CustomHeaders& headers, bool debug);
    std::optional<PendingCallKitAnswer> pendingCallKitAnswer(const QUuid& callId);
    void removePendingCallKitAnswer(const QUuid& callId);
    void expirePendingCallKitAnswers(const QDateTime& now);
    void failAllPendingCallKitAnswers();
    // Asks the gateway to stop pushing to this device, keyed by the configuration's SIP user or token;
    // the answer arrives as pushDisabled.
    void disablePush();
    // Connects to a target (an AI assistant) without an account: at once on an open socket, else on a
    // new socket to `serverConfiguration` once it opens.
    void anonymousLogin(const QString& targetId, const QString& targetType,
        const std::optional<QString>& targetVersionId, const QJsonObject& userVariables, bool reconnection,
        const TxServerConfiguration& serverConfiguration);
    // Tells the gateway that the call `callId` rings here; nothing without an open socket and a session.
    void sendRingingAck(const QString& callId);
    // The user's text (and images) to the AI assistant; false when it could not go.
    bool sendAIAssistantMessage(const QString& message);
    bool sendAIAssistantMessage(
        const QString& message, const std::optional<QStringList>& images, const QString& imageFormat);
    // The AI assistant conversation of this client.
    AIAssistantManager& aiAssistantManager() const { return *m_aiAssistantManager; }

    // The push flow as it stands.
    bool isCallFromPush() const { return m_isCallFromPush; }
    PushCallState pushCallState() const { return m_pushCallState; }
    bool isWaitingForInviteAfterPush() const { return m_isWaitingForInviteAfterPush; }
    bool isDecliningPushedCall() const { return m_pendingCallDecline; }
    const std::optional<QJsonObject>& pushMetaData() const { return m_pushMetaData; }
    const std::optional<TxServerConfiguration>& storedServerConfiguration() const
    {
        return m_storedServerConfiguration;
    }
    bool enableQualityMetrics() const { return m_enableQualityMetrics; }

    // SocketDelegate.
    void onSocketConnected() override;
    void onSocketDisconnected(bool reconnect, std::optional<Region> region) override;
    void onSocketError(const SocketError& error) override;
    // Every received frame: announced in the process, then decoded and routed.
    void onMessageReceived(const QString& text) override;

    // CallProtocol.
    void callStateUpdated(const std::shared_ptr<Call>& call) override;
    bool sendFileLogs() const override { return m_sendFileLogs; }
    void setSendFileLogs(bool send) override { m_sendFileLogs = send; }
    std::shared_ptr<CallRecoveryMonitor> recoveryMonitor() override;

private:
    explicit TxClient(Environment environment);

    // Audio: route changes and the calls' audio-device resets.
    void addObservers();
    std::shared_ptr<RTCAudioSession> audioSession() const;
    void handleAudioRouteChange(AudioSessionRouteChangeReason reason);
    void handleACMResetStarted();
    void handleACMResetCompleted(const QVariantMap& userInfo);
    void overrideOutput(AudioSessionPortOverride port);
    void configureRTCAudioSession();
    bool setRTCAudioSessionActive(bool active);
    void verifySpeakerRestoration(int maximumAttempts, int attempt);

    // Login and registration.
    void openSocket();
    void sendLogin(const TxConfig& config, bool declinePush);
    void registerTimerFired();
    void sendGatewayStateProbe();
    void sendPushReAttach();

    // Recovery.
    void networkStateChanged(NetworkMonitor::NetworkState state);
    void reconnectTimeoutFired(double timeout);
    // The new connection 1.0 s after a loss that asked for one; `region`: rebuilt on the default server.
    void reconnectAfterLoss(std::optional<Region> region);
    // A connection that ended before the calls it was to bring back came: another after the next delay.
    void retryReconnectLater();
    // The health monitor's hooks.
    bool isSignalingAvailable() const;
    std::optional<QString> sendSignalingProbe();
    void iceRestartCompleted(
        bool success, const std::optional<RTCError>& error, const std::shared_ptr<Call>& call);
    // Push flow state.
    void resetPushState();
    void cleanupPendingCallKitDecline(const QString& reason);
    // The INVITE of the pushed call is awaited for kInviteTimeoutInterval after the re-attach.
    void startInviteTimeout();
    void handleInviteTimeout(const std::optional<QUuid>& callId);
    // The placeholder of the pushed call `callId`, until its INVITE comes.
    void addPushPlaceholderCall(const QUuid& callId, const QString& callIdText, const TxConfig& txConfig);
    // Takes the system answer kept for `callId` out of the store (after expiring the stale ones).
    std::optional<PendingCallKitAnswer> takePendingCallKitAnswer(const QUuid& callId);

    // Dispatch.
    // The gateway refused the attach-calls request sent after a push.
    void handleAttachCallsRefused();
    void handleResult(const Message& message, const QJsonObject& result, const QString& text);
    void handleRequest(const Message& message, const QString& text);
    void handleInvite(const Message& message, const QString& text);
    void handleAttach(const Message& message, const QString& text);

    // The call table.
    void createIncomingCall(const QString& callerName, const QString& callerNumber, const QUuid& callId,
        const QString& remoteSdp, const QString& zuzidaSessionId, const QString& zuzidaLegId,
        const CustomHeaders& customHeaders, bool isAttach);
    // `byeOwed`: the gateway is to hear a BYE at the next login, whatever the socket is now.
    void recordLocalHangup(const Call& call, bool byeOwed = false);
    void sendLocalHangupBye(const QUuid& callId);
    bool hasLiveCall() const;

    Environment m_environment;

    QHash<QUuid, std::shared_ptr<Call>> m_calls;
    std::weak_ptr<TxClientDelegate> m_delegate;
    std::shared_ptr<Socket> m_socket;
    std::optional<QString> m_sessionId;
    std::optional<TxConfig> m_txConfig;
    TxServerConfiguration m_serverConfiguration;
    std::optional<QString> m_voiceSdkId;
    int m_registerRetryCount = kRegisterRetryCount;
    std::unique_ptr<ScheduledTimer> m_registerTimer;
    GatewayStates m_gatewayState = GatewayStates::NOREG;
    bool m_isCallFromPush = false;
    QUuid m_currentCallId;
    bool m_sendFileLogs = false;
    std::optional<QString> m_attachCallId;
    std::optional<QJsonObject> m_pushMetaData;
    std::unique_ptr<ScheduledTimer> m_reconnectTimeoutTimer;
    std::unique_ptr<ScheduledTimer> m_reconnectAfterLossTimer;
    // The next try of a failed reconnect, and how many came before it in this reconnect window.
    std::unique_ptr<ScheduledTimer> m_reconnectRetryTimer;
    int m_reconnectRetries = 0;
    std::shared_ptr<SignalingHealthMonitor> m_signalingHealthMonitor;
    // The monitor's requests, each run on its own turn once the monitor's step is over.
    std::unique_ptr<ScheduledTimer> m_iceRestartRequest;
    std::unique_ptr<ScheduledTimer> m_reattachRequest;
    bool m_isSpeakerEnabled = false;
    bool m_enableQualityMetrics = false;
    bool m_isACMResetInProgress = false;
    int m_routeObserver = 0;
    // The receiver of the process's notifications; going with the client, it ends their delivery.
    std::unique_ptr<QObject> m_notificationReceiver;
    std::unique_ptr<ScheduledTimer> m_speakerCheckTimer;
    std::optional<AnonymousLoginMessage> m_pendingAnonymousLoginMessage;
    bool m_forceRelayForNextRecoveredCall = false;
    QHash<QUuid, LocalHangup> m_localHangups;
    QList<QUuid> m_localHangupOrder;
    std::optional<TxConfig> m_storedTxConfig;
    std::optional<TxServerConfiguration> m_storedServerConfiguration;
    bool m_pendingCallDecline = false;
    bool m_isReconnectPendingForCallKitDecline = false;
    std::unique_ptr<ScheduledTimer> m_inviteTimeoutTimer;
    bool m_isWaitingForInviteAfterPush = false;
    PushCallState m_pushCallState = PushCallState::idle;
    QHash<QUuid, QUuid> m_socketToAppCallId;
    double m_inviteTimeoutInterval = kInviteTimeoutInterval;
    // The disconnect that follows a declining login.
    std::unique_ptr<ScheduledTimer> m_declineTimer;
    QHash<QUuid, PendingCallKitAnswer> m_pendingCallKitAnswers;
    std::shared_ptr<SystemCallAction> m_endCallAction;
    std::unique_ptr<AIAssistantManager> m_aiAssistantManager;
};

} // namespace halyard
