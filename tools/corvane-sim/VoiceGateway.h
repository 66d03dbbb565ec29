#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

class FarEndCall;
class QWebSocket;
class RequestLineGate;
class QWebSocketServer;
class VoiceTokenBook;

namespace halyard {
class RTCPeerConnection;
} // namespace halyard

// The simulated voice gateway: JSON-RPC 2.0 over a WebSocket on 127.0.0.1, with the gateway's own keys.
//
// Its HTTP is as strict as a real gateway's: a request line whose target is not an absolute path ("GET
// ?voice_sdk_id=… HTTP/1.1") is refused with 400 before any handshake (RequestLineGate).
//
// Each connection is a session. "login" with a "login_token" that the PBX issued (the shared
// VoiceTokenBook) registers it and is answered {"sessid", "params": {"state": "REGED", "call_report_id"}},
// with the session's "voice_sdk_id" next to the result, as in the gateway's own requests of a call;
// a bad or expired token gets the gateway's
// authentication error (-32001). "zuzida_rtc.gatewayState" answers the same shape with the session's
// state, "zuzida_rtc.ping" is answered with its own parameters, "zuzida_rtc.bye" ends the call it names,
// and every other request of an unregistered session is refused. Requests are dispatched by method
// through one handler table.
//
// A call the PBX announced to a device by push waits for that device: a login "from_push" with
// "attach_call" followed by "zuzida_rtc.attachCalls" brings its INVITE (after the attach request's
// answer); a login with "decline_push" ends it instead. "zuzida_rtc.disable_push_notification" is
// answered as done.
//
// Calls go to a far end in the gateway itself, a peer on 127.0.0.1 that plays a tone and echoes what it
// hears: an INVITE rings (RINGING), may bring early media (MEDIA), and is answered (ANSWER with the far
// end's SDP); trickled candidates go both ways; INFO (DTMF) and MODIFY (hold) are answered, a BYE ends the
// far end. The far end can also call the app (an INVITE with its offer, answered by the app's ANSWER),
// put the app on hold, and hang up (BYE).
//
// A call outlives the connection it was made on: when a registered client's connection goes, its calls
// wait for the same SIP user to log in again (with "attach_call") for the re-attach window. That login
// is followed by an ATTACH for each of them, carrying a fresh offer of the far end under the call's own
// id and gateway ids; the app's "zuzida_rtc.attach" answer is applied like an ANSWER, and the far end's
// tone and echo go on on the new path. A call nobody re-attaches in time is ended.
//
// For tests it keeps every frame in and out, can be told which registration state to answer with, and
// sends any frame it is given (an INVITE, ATTACH, PING or error reply) to the client that logged in last.
// It can also fail as a gateway or its network does: drop its clients, stall or refuse new connections,
// or fall silent.
class VoiceGateway : public QObject {
    Q_OBJECT
public:
    explicit VoiceGateway(const VoiceTokenBook& voiceTokens, QObject* parent = nullptr);
    ~VoiceGateway() override;

    // Listens on 127.0.0.1; port 0 picks a free one. False when the port can't be bound.
    bool listen(quint16 port = 0);
    // "ws://127.0.0.1:<port>" once listening.
    QUrl url() const;

    // One text frame of a session, as it went.
    struct Frame {
        enum class Direction { fromClient, toClient };
        QString sessionId;
        Direction direction;
        QString text;
        // The frame's JSON object; empty when it is none.
        QJsonObject object() const;
    };
    const QList<Frame>& frames() const { return m_frames; }
    // The HTTP request target of every connection taken, in order ("/?voice_sdk_id=…"), and the
    // request lines refused with "400 Bad Request" (a target that is not an absolute path, as in
    // "GET ?voice_sdk_id=… HTTP/1.1"), as a strict server refuses them.
    const QStringList& requestTargets() const;
    const QStringList& refusedRequestLines() const;
    // The JSON objects that clients sent, in order; with a method, only the requests of that method.
    QList<QJsonObject> requestsFromClients(const QString& method = {}) const;
    // The debug-report frames that clients sent ("type" "debug_report_start", "_data" or "_stop", no
    // method), in order. The gateway answers none of them.
    QList<QJsonObject> debugReports() const;

    // The registration state that logins and state probes report ("REGED" unless told otherwise).
    void setRegistrationState(const QString& state) { m_registrationState = state; }
    // Sends `text` (any text at all) or `frame` to the client that logged in last; false when no
    // logged-in client is connected.
    bool sendToClient(const QString& text);
    bool sendToClient(const QJsonObject& frame);

    // Calls announced by push.
    struct PushedCall {
        QUuid callId;
        QString callerName;
        QString callerNumber;
        QString sdp;
    };
    // `call` waits for the device of `sipUser`, until the device attaches it or declines it.
    void announcePushedCall(const QString& sipUser, const PushedCall& call);
    // The pushed calls still waiting, for `sipUser`.
    QList<PushedCall> pushedCalls(const QString& sipUser) const { return m_pushedCalls.value(sipUser); }
    // The ids of the pushed calls that a declining login ended, in order.
    const QList<QUuid>& declinedPushedCalls() const { return m_declinedPushedCalls; }
    // Failure modes, for the clients' recovery.
    //
    // Closes every client's connection, as a restarting gateway would.
    void dropConnections();
    // Stalled: new connections are taken at the TCP level but their WebSocket handshake never
    // completes, so each client's own connection timeout runs. Those still waiting are served once the
    // stall ends (a client that gave up has closed its end by then).
    void setStalled(bool stalled);
    // Refusing: nothing listens on the gateway's port; its live connections are left alone. The port
    // is taken again when refusing ends.
    void setRefusing(bool refusing);
    // Silent: live connections hear nothing: no replies, no requests of the gateway (what clients send
    // is still logged, and dropped).
    void setSilent(bool silent);
    bool isSilent() const { return m_silent; }
    // The far end of every call goes away without a word, as a crashed media server does: its media
    // stops and no BYE goes out. The gateway knows nothing of it and keeps the calls. How many there were.
    int vanishFarEnds();
    // The far end of every call stops its media both ways for `milliseconds`, as over a network that is
    // down for that long, and then goes on. How many calls there were.
    int pauseFarEnds(int milliseconds);
    // A request of the gateway: {"jsonrpc", "id" (a new one unless given), "method", "params"}.
    static QJsonObject request(const QString& method, const QJsonObject& params, const QJsonValue& id = {});
    // An error reply: {"jsonrpc", "id", "error": {"code", "message"}}.
    static QJsonObject errorReply(const QJsonValue& id, int code, const QString& message);

    // How the far end answers the app's calls.
    struct FarEnd {
        int ringMs = 1000; // from RINGING to ANSWER
        bool earlyMedia = false; // MEDIA with the far end's SDP right after RINGING
        bool answers = true; // false: it rings until the app hangs up
        double toneFrequency = 660.0;
        // Sent in the ANSWER in place of the far end's own SDP (an answer the app cannot take).
        std::optional<QString> answerSdp;
    };
    FarEnd& farEnd() { return m_farEnd; }
    // The far end calls the app that logged in last: an INVITE with its offer. The new call's id, or none
    // without a logged-in client or when the offer could not be made; the INVITE follows once the offer
    // is complete.
    std::optional<QString> callApp(const QString& callerName, const QString& callerNumber);
    // The far end puts the app on hold (MODIFY "hold", silence) or takes it off (MODIFY "unhold").
    bool holdApp(const QString& callId, bool held);
    // The far end hangs up: a BYE with these parameters (callID added).
    bool hangUpApp(const QString& callId, const QJsonObject& byeParams = {});
    // How long a call of a lost connection waits for its client to log in again; 60 s unless set.
    void setReattachWindow(int milliseconds) { m_reattachWindowMs = milliseconds; }
    // The far end's side of a call; none once it has ended.
    std::shared_ptr<halyard::RTCPeerConnection> farEndConnection(const QString& callId) const;
    QStringList callIds() const { return m_calls.keys(); }
    // The DTMF digits the app sent on a call.
    QString dtmfReceived(const QString& callId) const { return m_calls.value(callId).dtmf; }

Q_SIGNALS:
    // A call between the app and the far end begins with an INVITE: the app's to `number` (`toApp`
    // false, no name), or the far end's to the app as `name` at `number`.
    void callInvited(const QString& callId, bool toApp, const QString& name, const QString& number);
    // A call between the app and the far end is answered, the far end being `name` at `number`: the
    // far end answered the app's INVITE (no name: the app dialled a number), or the app answered the
    // far end's.
    void callTalking(const QString& callId, const QString& name, const QString& number);
    // A call with the far end is over, whichever end hung up (or its client went away).
    void callEnded(const QString& callId);

public:
    // JSON-RPC error codes the gateway answers with.
    static constexpr int kParseError = -32700;
    static constexpr int kInvalidRequest = -32600;
    static constexpr int kMethodNotFound = -32601;
    static constexpr int kInvalidParams = -32602;
    static constexpr int kAuthenticationRequired = -32001;

private:
    struct Session {
        QString sessionId;
        QString voiceSdkId;
        QString callReportId;
        // The SIP user of the voice token the session logged in with; empty until it has.
        QString sipUser;
        // Which login of the gateway this session's last one was; 0 before it logged in.
        quint64 loginSerial = 0;
        QWebSocket* socket = nullptr;
        // What its last login said: started by a push, asking for its calls to be attached.
        bool fromPush = false;
        bool attachCall = false;
        bool isRegistered() const { return !sipUser.isEmpty(); }
    };
    // Answers one request of `session`: the whole reply object, or an empty object for no reply.
    using Handler
        = QJsonObject (VoiceGateway::*)(Session& session, const QJsonValue& id, const QJsonObject& params);
    struct Route {
        Handler handler;
        bool needsRegistration;
    };

    void acceptConnections();
    void receive(QWebSocket* client, const QString& text);
    QJsonObject dispatch(Session& session, const QJsonObject& request);

    QJsonObject login(Session& session, const QJsonValue& id, const QJsonObject& params);
    QJsonObject gatewayState(Session& session, const QJsonValue& id, const QJsonObject& params);
    QJsonObject ping(Session& session, const QJsonValue& id, const QJsonObject& params);
    QJsonObject bye(Session& session, const QJsonValue& id, const QJsonObject& params);
    QJsonObject attachCalls(Session& session, const QJsonValue& id, const QJsonObject& params);
    QJsonObject disablePush(Session& session, const QJsonValue& id, const QJsonObject& params);
    QJsonObject invite(Session& session, const QJsonValue& id, const QJsonObject& params);
    QJsonObject answer(Session& session, const QJsonValue& id, const QJsonObject& params);
    QJsonObject reattachAnswer(Session& session, const QJsonValue& id, const QJsonObject& params);
    // Applies the app's answer to the far end's offer; a call that `startsTalking` is announced.
    QJsonObject takeAnswer(const QJsonValue& id, const QJsonObject& params, bool startsTalking);
    QJsonObject candidate(Session& session, const QJsonValue& id, const QJsonObject& params);
    QJsonObject endOfCandidates(Session& session, const QJsonValue& id, const QJsonObject& params);
    QJsonObject info(Session& session, const QJsonValue& id, const QJsonObject& params);
    QJsonObject modify(Session& session, const QJsonValue& id, const QJsonObject& params);

    // One call between a session and the far end.
    struct FarEndLeg {
        std::shared_ptr<FarEndCall> party;
        // Null while the call waits to be re-attached.
        QWebSocket* client = nullptr;
        QString zuzidaSessionId;
        QString legId;
        QString dtmf;
        // Who the far end is to the app; no name when the app dialled it.
        QString name;
        QString number;
        // The SIP user of the session the call is on.
        QString sipUser;
        // Which wait for a re-attach this is; a window that ends after a later one began ends nothing.
        quint64 detachSerial = 0;
    };
    // The socket of the client that logged in last, or null.
    QWebSocket* latestClient() const;
    // The far end answers the app's INVITE (RINGING, MEDIA, ANSWER as the far end is set up).
    void ringAndAnswer(const QString& callId, const QString& sdp);
    // Sends `method` with `params` (and the call's id) on the call's session, when both are still there.
    bool sendOnCall(const QString& callId, const QString& method, QJsonObject params);
    void endFarEnd(const QString& callId);
    // The calls of a lost connection wait for a re-attach, or end when it never logged in.
    void holdCallsOf(QWebSocket* client, const QString& sipUser);
    // After a login of `session`, the calls of its SIP user that wait are offered to it again.
    void reattachCallsTo(const Session& session);
    static QString callIdOf(const QJsonObject& params);

    // The registration answer of `session`: {"sessid", "params": {"state", "call_report_id"}} and
    // "voice_sdk_id".
    QJsonObject registrationReply(const Session& session, const QJsonValue& id) const;
    static QJsonObject resultReply(const QJsonValue& id, const QJsonObject& result);
    void send(QWebSocket* client, const QString& text);

    const VoiceTokenBook& m_voiceTokens;
    std::unique_ptr<QWebSocketServer> m_server;
    std::unique_ptr<RequestLineGate> m_gate;
    QHash<QString, Route> m_routes;
    QHash<QWebSocket*, Session> m_sessions;
    quint64 m_logins = 0;
    QString m_registrationState = QStringLiteral("REGED");
    quint16 m_port = 0;
    bool m_stalled = false;
    bool m_silent = false;
    QList<Frame> m_frames;
    QHash<QString, QList<PushedCall>> m_pushedCalls;
    QList<QUuid> m_declinedPushedCalls;
    // Requests of the gateway a handler asked for, sent to the same client after its reply.
    QList<QJsonObject> m_followUps;
    FarEnd m_farEnd;
    QHash<QString, FarEndLeg> m_calls;
    int m_reattachWindowMs = 60000;
    quint64 m_detaches = 0;
};
