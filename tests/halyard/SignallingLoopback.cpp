#include "SignallingLoopback.h"

#include <QJsonDocument>
#include <QTest>
#include <QWebSocket>

SignallingLoopback::SignallingLoopback()
    : m_server(QStringLiteral("gateway"), QWebSocketServer::NonSecureMode)
{
    QObject::connect(&m_server, &QWebSocketServer::newConnection, this, [this]() {
        while (QWebSocket* client = m_server.nextPendingConnection()) {
            client->setParent(this);
            m_clients.append(client);
            QObject::connect(client, &QWebSocket::textMessageReceived, this,
                [this](const QString& text) { frames.append(text); });
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

std::shared_ptr<halyard::Socket> SignallingLoopback::connectSocket()
{
    std::shared_ptr<halyard::Socket> socket = halyard::Socket::create();
    socket->connect(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort())));
    const qsizetype clients = m_clients.size();
    if (!QTest::qWaitFor(
            [&socket, this, clients]() { return socket->isConnected() && m_clients.size() > clients; }, 5000))
        return nullptr;
    return socket;
}

bool SignallingLoopback::waitForFrames(qsizetype count)
{
    return QTest::qWaitFor([this, count]() { return frames.size() >= count; }, 5000);
}

QList<QJsonObject> SignallingLoopback::messages() const
{
    QList<QJsonObject> objects;
    for (const QString& frame : frames)
        objects.append(QJsonDocument::fromJson(frame.toUtf8()).object());
    return objects;
}
