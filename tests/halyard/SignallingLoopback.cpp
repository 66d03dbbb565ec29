#include "SignallingLoopback.h"

#include <QJsonDocument>
#include <QTest>
#include <QWebSocket>

SignallingLoopback::SignallingLoopback(QWebSocketServer::SslMode mode)
    : server(QStringLiteral("gateway"), mode)
{
    QObject::connect(&server, &QWebSocketServer::newConnection, this, [this]() {
        // Loops until nextPendingConnection returns null, so no queued connection is left
        // unhandled.
        while (QWebSocket* client = server.nextPendingConnection()) {
            client->setParent(this);
            clients.append(client);
            QObject::connect(client, &QWebSocket::textMessageReceived, this,
                [this](const QString& text) { frames.append(text); });
        }
    });
    if (mode == QWebSocketServer::NonSecureMode)
        listen();
}

bool SignallingLoopback::listen()
{
    // Port 0 lets the system choose a free port; url() reads it back through serverPort(). A
    // second call returns true at once while the server is already listening.
    return server.isListening() || server.listen(QHostAddress::LocalHost, 0);
}

QUrl SignallingLoopback::url(const QString& scheme) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server.serverPort()));
}

std::shared_ptr<halyard::Socket> SignallingLoopback::connectSocket()
{
    std::shared_ptr<halyard::Socket> socket = halyard::Socket::create();
    socket->connect(url());
    // Counts the server-side clients so the wait below needs a new one, and a connection to an
    // earlier client does not count.
    const qsizetype known = clients.size();
    if (!QTest::qWaitFor(
            [&socket, this, known]() { return socket->isConnected() && clients.size() > known; }, 5000))
        return nullptr;
    return socket;
}

bool SignallingLoopback::waitForFrames(qsizetype count, int timeoutMs)
{
    return QTest::qWaitFor([this, count]() { return frames.size() >= count; }, timeoutMs);
}

QList<QJsonObject> SignallingLoopback::messages() const
{
    QList<QJsonObject> objects;
    for (const QString& frame : frames)
        objects.append(QJsonDocument::fromJson(frame.toUtf8()).object());
    return objects;
}
