/*
 * Accepts loopback TCP connections and peeks at each one's first line without consuming it. It
 * then either hands the socket, with its bytes unread, to the WebSocket server, or answers 400 and
 * closes it. Each socket gets a single-shot deadline timer as its child, found again by object
 * name, and signal connections with the gate as context. release() drops both, and must run before
 * the socket leaves the gate.
 */
#include "RequestLineGate.h"

#include <QTcpSocket>
#include <QTimer>
#include <QWebSocketServer>

namespace {
constexpr qint64 kMaxRequestLine = 8 * 1024;
const QString kDeadlineName = QStringLiteral("requestLineDeadline");

// Ends the gate's watch of `socket`: its signals and its deadline.
void release(QObject* gate, QTcpSocket* socket)
{
    socket->disconnect(gate);
    delete socket->findChild<QTimer*>(kDeadlineName, Qt::FindDirectChildrenOnly);
}
} // namespace

RequestLineGate::RequestLineGate(QWebSocketServer& server, QObject* parent)
    : QObject(parent)
    , m_server(server)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &RequestLineGate::acceptConnections);
}

bool RequestLineGate::listen(quint16 port)
{
    return m_listener.listen(QHostAddress::LocalHost, port);
}

void RequestLineGate::acceptConnections()
{
    while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
        auto* deadline = new QTimer(socket);
        deadline->setObjectName(kDeadlineName);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [socket]() { socket->abort(); });
        connect(socket, &QTcpSocket::disconnected, this, [socket]() { socket->deleteLater(); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { inspect(socket); });
        // inspect also runs at once, in case the socket already holds its whole line.
        deadline->start(m_server.handshakeTimeoutMS());
        inspect(socket);
    }
}

void RequestLineGate::inspect(QTcpSocket* socket)
{
    // Peeking one byte past the limit tells an over-long line from one exactly at it: a newline at
    // index 8192 still passes, while 8193 bytes with no newline are refused.
    const QByteArray seen = socket->peek(kMaxRequestLine + 1);
    const qsizetype end = seen.indexOf('\n');
    if (end < 0) {
        if (seen.size() > kMaxRequestLine)
            refuse(socket, QString::fromLatin1(seen.left(80)) + QStringLiteral("…"));
        return;
    }
    // A CRLF ending is cut back to the bare line, so "GET / HTTP/1.1\r\n" splits into three parts;
    // an empty first line gives one part and fails.
    const qsizetype length = end > 0 && seen.at(end - 1) == '\r' ? end - 1 : end;
    const QString line = QString::fromLatin1(seen.left(length));
    // "GET /path?query HTTP/1.1": single spaces, an absolute path as target (RFC 9112, origin form).
    const QStringList parts = line.split(u' ');
    if (parts.size() != 3 || parts.at(0).isEmpty() || !parts.at(1).startsWith(u'/')
        || !parts.at(2).startsWith(QLatin1String("HTTP/"))) {
        refuse(socket, line);
        return;
    }
    m_acceptedTargets.append(parts.at(1));
    // From here on the socket is the WebSocket server's, with every byte still unread; it no longer
    // lives and dies with the listener.
    release(this, socket);
    socket->setParent(&m_server);
    m_server.handleConnection(socket);
}

void RequestLineGate::refuse(QTcpSocket* socket, const QString& line)
{
    m_refusedLines.append(line);
    release(this, socket);
    // release also dropped the earlier deleteLater on disconnect, so it is connected again; a
    // socket already unconnected after disconnectFromHost is scheduled for deletion directly.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}
