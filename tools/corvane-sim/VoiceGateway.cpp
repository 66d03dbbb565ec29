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
        m_sessions.insert(client, Session {newId(), newId(), newId(), {}});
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
        client->sendTextMessage(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
}

QJsonObject VoiceGateway::dispatch(Session& session, const QJsonObject& request)
{
    const QJsonValue id = request.value(QLatin1String("id"));
    const QJsonValue method = request.value(QLatin1String("method"));
    if (!method.isString()) {
        // Answers from the client to the gateway's own requests need no reply, nor do debug reports.
        if (request.contains(QLatin1String("result")) || request.contains(QLatin1String("error")))
            return {};
        if (request.value(QLatin1String("type")).toString().startsWith(QLatin1String("debug_report_"))) {
            m_debugReports.append(request);
            return {};
        }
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

QJsonObject VoiceGateway::registrationReply(const Session& session, const QJsonValue& id)
{
    QJsonObject reply = resultReply(id,
        QJsonObject {
            {QStringLiteral("sessid"), session.sessionId},
            {QStringLiteral("params"),
                QJsonObject {{QStringLiteral("state"), QStringLiteral("REGED")},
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
