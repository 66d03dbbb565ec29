#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>

class QWebSocket;
class QWebSocketServer;
class VoiceTokenBook;

// The simulated voice gateway: JSON-RPC 2.0 over a WebSocket on 127.0.0.1, with the gateway's own keys.
//
// Each connection is a session. "login" with a "login_token" that the PBX issued (the shared
// VoiceTokenBook) registers it and is answered {"sessid", "params": {"state": "REGED", "call_report_id"}},
// with the session's "voice_sdk_id" next to the result; a bad or expired token gets the gateway's
// authentication error (-32001). "zuzida_rtc.gatewayState" answers the same shape with the session's
// state, "zuzida_rtc.ping" is answered with its own parameters, "zuzida_rtc.bye" ends the call it names,
// and every other request of an unregistered session is refused. Requests are dispatched by method
// through one handler table.
//
// For tests it keeps every frame in and out, can be told which registration state to answer with, and
// sends any frame it is given (an INVITE, ATTACH, PING or error reply) to the client that logged in last.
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
    // Closes every client's connection, as a restarting gateway would.
    void dropConnections();
    // A request of the gateway: {"jsonrpc", "id" (a new one unless given), "method", "params"}.
    static QJsonObject request(const QString& method, const QJsonObject& params, const QJsonValue& id = {});
    // An error reply: {"jsonrpc", "id", "error": {"code", "message"}}.
    static QJsonObject errorReply(const QJsonValue& id, int code, const QString& message);

    // JSON-RPC error codes the gateway answers with.
    static constexpr int kParseError = -32700;
    static constexpr int kInvalidRequest = -32600;
    static constexpr int kMethodNotFound = -32601;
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

    // The registration answer of `session`: {"sessid", "params": {"state", "call_report_id"}} and
    // "voice_sdk_id".
    QJsonObject registrationReply(const Session& session, const QJsonValue& id) const;
    static QJsonObject resultReply(const QJsonValue& id, const QJsonObject& result);
    void send(QWebSocket* client, const QString& text);

    const VoiceTokenBook& m_voiceTokens;
    std::unique_ptr<QWebSocketServer> m_server;
    QHash<QString, Route> m_routes;
    QHash<QWebSocket*, Session> m_sessions;
    quint64 m_logins = 0;
    QString m_registrationState = QStringLiteral("REGED");
    QList<Frame> m_frames;
};
