#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// A PBX on 127.0.0.1 that answers from a table: the token refresh, and per route below "api/v1/" a
// body (from a list, in turn), or a stream of bytes (with or without its length announced). It runs on a
// thread of its own, so that its work never counts as the client's. Create it with `start()`.
class CannedPbx final : public QObject {
    Q_OBJECT
public:
    struct Answer {
        // Sent in turn, one per request.
        QList<QByteArray> bodies;
        // When set, `bodies` are ignored: this many bytes are streamed, and the connection closed.
        qint64 streamed = 0;
        // Whether a streamed body's length is announced first.
        bool announced = false;
        // What a streamed body begins with (the rest is filler).
        QByteArray start;
    };

    // Listens on a thread of its own; "http://127.0.0.1:<port>".
    static CannedPbx* start(QHash<QString, Answer> answers);
    // Stops the thread and deletes the server.
    static void stop(CannedPbx* pbx);

    QString url() const { return m_url; }

private:
    explicit CannedPbx(QHash<QString, Answer> answers);
    void listen();
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& route);
    static void stream(QTcpSocket* socket, qint64 size, const QByteArray& start);

    QHash<QString, Answer> m_answers;
    QHash<QString, int> m_asked;
    QTcpServer* m_server = nullptr;
    QString m_url;
};
