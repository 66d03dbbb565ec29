#pragma once

#include <QObject>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;
class QWebSocketServer;

// Where the gateway's connections come in: a TCP listener on 127.0.0.1 that reads each connection's
// HTTP request line before the WebSocket server sees it, as strict HTTP servers do. A request target
// that is not an absolute path (as in "GET ?a=b HTTP/1.1"), a line that is not "METHOD TARGET VERSION"
// or one longer than 8 KiB is answered "400 Bad Request" and the connection closed; the others go on
// to `server` for their WebSocket handshake, their bytes untouched. A connection that sends no whole
// line within the server's handshake timeout is closed.
class RequestLineGate : public QObject {
    Q_OBJECT
public:
    explicit RequestLineGate(QWebSocketServer& server, QObject* parent = nullptr);

    // Listens on 127.0.0.1; port 0 picks a free one. False when the port can't be bound.
    bool listen(quint16 port);
    bool isListening() const { return m_listener.isListening(); }
    quint16 port() const { return m_listener.serverPort(); }
    // No one listens on the port any more; live connections are left alone.
    void close() { m_listener.close(); }
    // New connections wait in the system's backlog, unread, until accepting resumes.
    void pauseAccepting() { m_listener.pauseAccepting(); }
    void resumeAccepting() { m_listener.resumeAccepting(); }

    // The request target of every connection handed on, in order ("/?voice_sdk_id=…").
    const QStringList& acceptedTargets() const { return m_acceptedTargets; }
    // The request lines that were refused, in order.
    const QStringList& refusedLines() const { return m_refusedLines; }

private:
    void acceptConnections();
    // Looks at what `socket` has sent so far, without taking it; decides once the line is whole.
    void inspect(QTcpSocket* socket);
    void refuse(QTcpSocket* socket, const QString& line);

    QWebSocketServer& m_server;
    QTcpServer m_listener;
    QStringList m_acceptedTargets;
    QStringList m_refusedLines;
};
