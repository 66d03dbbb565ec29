#pragma once

#include <QByteArray>
#include <QHash>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace support {

// A bare HTTP server on 127.0.0.1, over TLS when given an identity, that answers each request for a path
// it serves with that path's status (200 unless set) and body, framed one way or another and written as fast
// as the connection takes it; other paths get a 404. It counts the body bytes the connections took: what a
// client can have received, and held, before it went away.
class StreamingServer {
public:
    enum class Framing {
        // A Content-Length of `announced` bytes (the body's size unless set), whatever the body's size.
        announced,
        // Chunked transfer coding: no length given.
        chunked,
        // No length: the body ends when the server closes the connection.
        untilClose,
    };

    struct Body {
        Framing framing = Framing::announced;
        // The body: these bytes, then 'x' up to `size` bytes in all.
        QByteArray start;
        qint64 size = 0;
        qint64 announced = -1;
        // Sent as the Content-Encoding field when set; the bytes are sent as they are.
        QByteArray contentEncoding = {};
        int status = 200;

        static Body of(Framing framing, const QByteArray& bytes) { return {framing, bytes, bytes.size()}; }
    };

    // A size for a body without end: far more than a client may take in before it stops reading.
    static constexpr qint64 kEndless = 64LL * 1024 * 1024;

    // Listens on a free port of 127.0.0.1; with `tls` (its local certificate and private key set), over
    // TLS only.
    explicit StreamingServer(std::optional<QSslConfiguration> tls = std::nullopt);
    ~StreamingServer();

    void serve(const QString& path, Body body) { m_bodies.insert(path, std::move(body)); }

    // "http://127.0.0.1:<port><path>", or https over TLS.
    QUrl url(const QString& path) const;
    // The body bytes all connections took so far.
    qint64 bodyBytesTaken() const { return m_taken; }
    // How many requests came for `path`.
    int requests(const QString& path) const { return m_requests.value(path); }
    // The head of the last request for `path` (its request line and header fields), lower-cased.
    QByteArray lastRequestHead(const QString& path) const { return m_heads.value(path); }
    // How many connections are still open.
    int openConnections() const;

private:
    struct Connection;

    void serve(QTcpSocket* socket);
    // Answers the next request the connection has sent, unless it is still being answered.
    void answerNext(QTcpSocket* socket, Connection& connection);
    // Keeps a little written ahead of the connection, and ends the body once it is all written.
    void pump(QTcpSocket* socket, Connection& connection);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QHash<QString, Body> m_bodies;
    QHash<QString, int> m_requests;
    QHash<QString, QByteArray> m_heads;
    qint64 m_taken = 0;
};

} // namespace support
