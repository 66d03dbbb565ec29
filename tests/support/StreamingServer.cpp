#include "support/StreamingServer.h"

#include <QHostAddress>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>

namespace support {

// One connection: the requests it has sent, and the answer it is being written, if any.
struct StreamingServer::Connection {
    QByteArray received;
    bool answering = false;
    Body body;
    qint64 bodyLeft = 0;
    // Of what the socket has yet to report written: the head and the chunks' framing, which are not body.
    qint64 headLeft = 0;
    qint64 framingLeft = 0;
};

namespace {

constexpr qint64 kPiece = 64 * 1024;
constexpr int kSendBuffer = 256 * 1024;

// What the socket holds that the kernel has not taken yet, encrypted or not.
qint64 unsent(QTcpSocket* socket)
{
    const auto* tls = qobject_cast<QSslSocket*>(socket);
    return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

// `length` bytes of the body from `offset` on.
QByteArray bodyPiece(const StreamingServer::Body& body, qint64 offset, qint64 length)
{
    QByteArray piece = body.start.mid(offset, length);
    piece.append(length - piece.size(), 'x');
    return piece;
}

} // namespace

StreamingServer::StreamingServer(std::optional<QSslConfiguration> tls)
{
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(*tls);
        m_server = std::move(server);
        m_tls = true;
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // Over TLS, a connection is pending once its handshake is done.
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this]() {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    EXPECT_TRUE(m_server->listen(QHostAddress::LocalHost, 0));
}

StreamingServer::~StreamingServer() = default;

QUrl StreamingServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_server->serverPort())
                    .arg(path));
}

int StreamingServer::openConnections() const
{
    return int(m_server->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly).size());
}

void StreamingServer::serve(QTcpSocket* socket)
{
    socket->setParent(m_server.get());
    // What the kernel holds for the connection on this side stays small, so the bytes taken tell what
    // the client read, or let its side of the connection hold.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBuffer);
    auto connection = std::make_shared<Connection>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    const auto takeRequests = [this, socket, connection]() {
        connection->received += socket->readAll();
        answerNext(socket, *connection);
    };
    QObject::connect(socket, &QTcpSocket::readyRead, socket, takeRequests);
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, connection](qint64 written) {
        Connection& c = *connection;
        const qint64 ofHead = std::min(written, c.headLeft);
        c.headLeft -= ofHead;
        written -= ofHead;
        const qint64 ofFraming = std::min(written, c.framingLeft);
        c.framingLeft -= ofFraming;
        m_taken += written - ofFraming;
        pump(socket, c);
    });
    // Over TLS, bytesWritten tells what was encrypted; the kernel takes it later.
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        QObject::connect(tls, &QSslSocket::encryptedBytesWritten, socket,
            [this, socket, connection]() { pump(socket, *connection); });
    }
    // Over TLS, the request may have come with the end of the handshake, before the connection was pending.
    takeRequests();
}

void StreamingServer::answerNext(QTcpSocket* socket, Connection& connection)
{
    const qsizetype end = connection.received.indexOf("\r\n\r\n");
    if (connection.answering || end < 0)
        return;
    const QByteArray request = connection.received.left(end);
    connection.received.remove(0, end + 4);

    // "GET /path HTTP/1.1"
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() == 3 ? QString::fromLatin1(requestLine[1]) : QString();
    ++m_requests[path];
    m_heads.insert(path, request.toLower());
    const auto found = m_bodies.constFind(path);
    if (found == m_bodies.cend()) {
        const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        connection.headLeft += notFound.size();
        socket->write(notFound);
        answerNext(socket, connection);
        return;
    }
    const Body& body = *found;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(body.status)
        + " Answer\r\nContent-Type: application/octet-stream\r\n";
    if (body.framing == Framing::announced) {
        head += "Content-Length: " + QByteArray::number(body.announced < 0 ? body.size : body.announced)
            + "\r\n";
    }
    if (body.framing == Framing::chunked)
        head += "Transfer-Encoding: chunked\r\n";
    if (body.framing == Framing::untilClose)
        head += "Connection: close\r\n";
    if (!body.contentEncoding.isEmpty())
        head += "Content-Encoding: " + body.contentEncoding + "\r\n";
    head += "\r\n";
    connection.answering = true;
    connection.body = body;
    connection.bodyLeft = body.size;
    connection.headLeft += head.size();
    socket->write(head);
    pump(socket, connection);
}

void StreamingServer::pump(QTcpSocket* socket, Connection& connection)
{
    if (!connection.answering || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const Body& body = connection.body;
    while (connection.bodyLeft > 0 && unsent(socket) < 4 * kPiece) {
        const qint64 length = std::min(connection.bodyLeft, kPiece);
        const QByteArray piece = bodyPiece(body, body.size - connection.bodyLeft, length);
        connection.bodyLeft -= length;
        if (body.framing == Framing::chunked) {
            const QByteArray size = QByteArray::number(length, 16) + "\r\n";
            connection.framingLeft += size.size() + 2;
            socket->write(size + piece + "\r\n");
        } else {
            socket->write(piece);
        }
    }
    if (connection.bodyLeft > 0)
        return;
    if (body.framing == Framing::chunked) {
        connection.framingLeft += 5;
        socket->write("0\r\n\r\n");
    }
    connection.answering = false;
    if (body.framing == Framing::untilClose)
        socket->disconnectFromHost();
    else
        answerNext(socket, connection);
}

} // namespace support
