/*
 * Serves canned HTTP replies on a loopback port from a thread of its own. start() moves the server
 * to a new thread and blocks until listen() has bound, so url() is set when start() returns. Each
 * connection buffers bytes until a full request has arrived, then answer() picks a reply by route.
 * Streamed replies go out through stream(), which refills the socket as it drains. stop() ends the
 * thread, and the thread's finished signal deletes the server.
 */
#include "CannedPbx.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

namespace {

// One write of a streamed body: 64 KiB.
constexpr qint64 kPiece = 64 * 1024;

// The route below "api/v1/" of a request line ("GET /api/v1/phonebook HTTP/1.1"), with its method.
QByteArray routeOf(const QByteArray& requestLine)
{
    // "GET /api/v1/phonebook HTTP/1.1" gives "GET phonebook": the path's first eight characters
    // are dropped whatever they are.
    const QList<QByteArray> parts = requestLine.split(' ');
    // A line with no space gives an empty route, which matches no table entry and gets a 404.
    if (parts.size() < 2)
        return {};
    return parts.at(0) + ' ' + parts.at(1).mid(int(qstrlen("/api/v1/")));
}

} // namespace

CannedPbx::CannedPbx(QHash<QString, Answer> answers)
    : m_answers(std::move(answers))
{
}

CannedPbx* CannedPbx::start(QHash<QString, Answer> answers)
{
    auto* thread = new QThread;
    auto* pbx = new CannedPbx(std::move(answers));
    pbx->moveToThread(thread);
    // The server is deleted on its own thread once the event loop stops.
    QObject::connect(thread, &QThread::finished, pbx, &QObject::deleteLater);
    thread->start();
    // Blocking: the caller may read url() right after this returns.
    QMetaObject::invokeMethod(
        pbx, [pbx]() { pbx->listen(); }, Qt::BlockingQueuedConnection);
    return pbx;
}

void CannedPbx::stop(CannedPbx* pbx)
{
    QThread* thread = pbx->thread();
    thread->quit();
    thread->wait();
    delete thread;
}

void CannedPbx::listen()
{
    m_server = new QTcpServer(this);
    // Port 0 lets the system pick a free port.
    m_server->listen(QHostAddress::LocalHost, 0);
    m_url = QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort());
    connect(m_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

void CannedPbx::serve(QTcpSocket* socket)
{
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Requests come one after another on a kept-alive connection; a request's own body is skipped.
    auto pending = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending]() {
        pending->append(socket->readAll());
        // Each pass handles one complete request head, so several requests arriving in one read
        // are all answered in order.
        for (qsizetype end = pending->indexOf("\r\n\r\n"); end >= 0; end = pending->indexOf("\r\n\r\n")) {
            const QByteArray head = pending->left(end);
            qint64 bodySize = 0;
            for (const QByteArray& line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    bodySize = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
            // The body has not fully arrived yet; the head stays buffered for the next readyRead.
            if (pending->size() < end + 4 + bodySize)
                return;
            pending->remove(0, end + 4 + bodySize);
            answer(socket, routeOf(head.left(head.indexOf('\r'))));
        }
    });
}

void CannedPbx::answer(QTcpSocket* socket, const QByteArray& route)
{
    if (route == "POST auth/token/refresh") {
        const QByteArray body = R"({"refresh_token":"r","access_token":"a","expires_in":3600})";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return;
    }
    const auto found = m_answers.constFind(QString::fromLatin1(route));
    if (found == m_answers.constEnd()) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    if (found->streamed == 0) {
        // The route's counter picks bodies in turn: with two bodies, requests get 0, 1, 0, 1 and
        // so on.
        const QByteArray& body = found->bodies.at(m_asked[found.key()]++ % found->bodies.size());
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return;
    }
    // Connection: close marks where a body with no announced length ends.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
        + (found->announced ? "Content-Length: " + QByteArray::number(found->streamed) + "\r\n"
                            : QByteArray())
        + "\r\n");
    stream(socket, found->streamed, found->start);
}

void CannedPbx::stream(QTcpSocket* socket, qint64 size, const QByteArray& start)
{
    auto left = std::make_shared<qint64>(size);
    const auto pump = [socket, left, size, start]() {
        // At most 16 pieces (1 MiB) are queued at once; bytesWritten runs this again as the socket
        // drains.
        while (*left > 0 && socket->bytesToWrite() < 16 * kPiece) {
            const qint64 piece = std::min(*left, kPiece);
            // Bytes of `start` at this offset, padded with spaces: for 100 KiB, the pieces are 64
            // KiB and 36 KiB.
            QByteArray bytes = start.mid(size - *left, piece);
            bytes.append(piece - bytes.size(), ' ');
            *left -= piece;
            socket->write(bytes);
        }
        if (*left == 0)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}
