#include "VoiceGateway.h"

#include "VoiceTokenBook.h"

#include <QJsonDocument>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A debug report: no method, its kind in "type".
bool isDebugReport(const QJsonObject& message)
{
    return !message.contains(QLatin1String("method"))
        && message.value(QLatin1String("type")).toString().startsWith(QLatin1String("debug_report_"));
}
} // namespace

VoiceGateway::VoiceGateway(const VoiceTokenBook& voiceTokens, QObject* parent)
    : QObject(parent)
    , m_voiceTokens(voiceTokens)
    , m_server(std::make_unique<QWebSocketServer>(
          QStringLiteral("corvane-sim gateway"), QWebSocketServer::NonSecureMode))
    , m_routes {
          {QStringLiteral("login"), {&VoiceGateway::login, false}},
          {QStringLiteral("zuzida_rtc.gatewayState"), {&VoiceGateway::gatewayState, false}},
          {QStringLiteral("zuzida_rtc.ping"), {&VoiceGateway::ping, false}},
          {QStringLiteral("zuzida_rtc.bye"), {&VoiceGateway::bye, true}},
      }
{
    connect(m_server.get(), &QWebSocketServer::newConnection, this, &VoiceGateway::acceptConnections);
}

VoiceGateway::~VoiceGateway()
{
    // Closing connections report back; nothing may reach the sessions once they are going.
    for (QWebSocket* client : m_sessions.keys())
        client->disconnect(this);
    m_server->disconnect(this);
}

bool VoiceGateway::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

QUrl VoiceGateway::url() const
{
    if (!m_server->isListening())
        return {};
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server->serverPort()));
}

void VoiceGateway::acceptConnections()
{
    while (QWebSocket* client = m_server->nextPendingConnection()) {
        client->setParent(this);
        m_sessions.insert(client, Session {newId(), newId(), newId(), {}, 0});
        connect(client, &QWebSocket::textMessageReceived, this,
            [this, client](const QString& text) { receive(client, text); });
        connect(client, &QWebSocket::disconnected, this, [this, client]() {
            m_sessions.remove(client);
            client->deleteLater();
        });
    }
}

void VoiceGateway::receive(QWebSocket* client, const QString& text)
{
    const auto session = m_sessions.find(client);
    if (session == m_sessions.end())
        return;
    m_frames.append(Frame {session->sessionId, Frame::Direction::fromClient, text});
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    QJsonObject reply;
    if (parseError.error != QJsonParseError::NoError)
        reply = errorReply(QJsonValue::Null, kParseError, QStringLiteral("Parse error"));
    else if (!document.isObject())
        reply = errorReply(QJsonValue::Null, kInvalidRequest, QStringLiteral("Invalid Request"));
    else
        reply = dispatch(*session, document.object());
    if (!reply.isEmpty())
        send(client, QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
}

void VoiceGateway::send(QWebSocket* client, const QString& text)
{
    m_frames.append(Frame {m_sessions.value(client).sessionId, Frame::Direction::toClient, text});
    client->sendTextMessage(text);
}

bool VoiceGateway::sendToClient(const QString& text)
{
    QWebSocket* latest = nullptr;
    quint64 latestLogin = 0;
    for (auto session = m_sessions.cbegin(); session != m_sessions.cend(); ++session) {
        if (session->isRegistered() && session->loginSerial > latestLogin) {
            latest = session.key();
            latestLogin = session->loginSerial;
        }
    }
    if (!latest)
        return false;
    send(latest, text);
    return true;
}

bool VoiceGateway::sendToClient(const QJsonObject& frame)
{
    return sendToClient(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void VoiceGateway::dropConnections()
{
    for (QWebSocket* client : m_sessions.keys())
        client->close(QWebSocketProtocol::CloseCodeGoingAway);
}

QJsonObject VoiceGateway::Frame::object() const
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QList<QJsonObject> VoiceGateway::requestsFromClients(const QString& method) const
{
    QList<QJsonObject> requests;
    for (const Frame& frame : m_frames) {
        if (frame.direction != Frame::Direction::fromClient)
            continue;
        const QJsonObject object = frame.object();
        if (method.isEmpty() || object.value(QLatin1String("method")) == method)
            requests.append(object);
    }
    return requests;
}

QList<QJsonObject> VoiceGateway::debugReports() const
{
    QList<QJsonObject> reports;
    for (const QJsonObject& object : requestsFromClients()) {
        if (isDebugReport(object))
            reports.append(object);
    }
    return reports;
}

QJsonObject VoiceGateway::request(const QString& method, const QJsonObject& params, const QJsonValue& id)
{
    return QJsonObject {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id.isUndefined() || id.isNull() ? QJsonValue(newId()) : id},
        {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
}

QJsonObject VoiceGateway::dispatch(Session& session, const QJsonObject& request)
{
    const QJsonValue id = request.value(QLatin1String("id"));
    const QJsonValue method = request.value(QLatin1String("method"));
    if (!method.isString()) {
        // Answers from the client to the gateway's own requests need no reply, nor do debug reports.
        if (request.contains(QLatin1String("result")) || request.contains(QLatin1String("error")))
            return {};
        if (isDebugReport(request))
            return {};
        return errorReply(id, kInvalidRequest, QStringLiteral("Invalid Request"));
    }
    const auto route = m_routes.constFind(method.toString());
    if (route == m_routes.cend())
        return errorReply(id, kMethodNotFound, QStringLiteral("Method not found"));
    if (route->needsRegistration && !session.isRegistered())
        return errorReply(id, kAuthenticationRequired, QStringLiteral("Authentication Required"));
    return (this->*route->handler)(session, id, request.value(QLatin1String("params")).toObject());
}

QJsonObject VoiceGateway::login(Session& session, const QJsonValue& id, const QJsonObject& params)
{
    const VoiceTokenBook::Grant* grant
        = m_voiceTokens.check(params.value(QLatin1String("login_token")).toString());
    if (!grant)
        return errorReply(id, kAuthenticationRequired, QStringLiteral("Authentication Required"));
    session.sipUser = grant->sipUser;
    const QString sessionId = params.value(QLatin1String("sessid")).toString();
    if (!sessionId.isEmpty())
        session.sessionId = sessionId;
    session.loginSerial = ++m_logins;
    return registrationReply(session, id);
}

QJsonObject VoiceGateway::gatewayState(Session& session, const QJsonValue& id, const QJsonObject&)
{
    if (!session.isRegistered())
        return resultReply(id,
            QJsonObject {{QStringLiteral("params"),
                QJsonObject {{QStringLiteral("state"), QStringLiteral("UNREGED")}}}});
    return registrationReply(session, id);
}

QJsonObject VoiceGateway::ping(Session&, const QJsonValue& id, const QJsonObject& params)
{
    return resultReply(id, params);
}

QJsonObject VoiceGateway::bye(Session&, const QJsonValue& id, const QJsonObject& params)
{
    const QJsonValue callId
        = params.value(QLatin1String("dialogParams")).toObject().value(QLatin1String("callID"));
    return resultReply(id,
        QJsonObject {
            {QStringLiteral("callID"), callId}, {QStringLiteral("message"), QStringLiteral("CALL ENDED")}});
}

QJsonObject VoiceGateway::registrationReply(const Session& session, const QJsonValue& id) const
{
    QJsonObject reply = resultReply(id,
        QJsonObject {
            {QStringLiteral("sessid"), session.sessionId},
            {QStringLiteral("params"),
                QJsonObject {{QStringLiteral("state"), m_registrationState},
                    {QStringLiteral("call_report_id"), session.callReportId}}},
        });
    reply.insert(QStringLiteral("voice_sdk_id"), session.voiceSdkId);
    return reply;
}

QJsonObject VoiceGateway::resultReply(const QJsonValue& id, const QJsonObject& result)
{
    return QJsonObject {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
        {QStringLiteral("result"), result}};
}

QJsonObject VoiceGateway::errorReply(const QJsonValue& id, int code, const QString& message)
{
    return QJsonObject {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
        {QStringLiteral("error"),
            QJsonObject {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}
