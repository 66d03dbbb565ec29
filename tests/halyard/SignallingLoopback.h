#pragma once

#include <Halyard/signalling/Socket.h>

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWebSocketServer>

#include <memory>

class QWebSocket;

// A WebSocket server on 127.0.0.1 standing in for the voice gateway: it keeps the connections it
// accepts and every text frame they send, in order, and can hand out a Socket connected to itself.
class SignallingLoopback : public QObject {
public:
    // A plain server listens at once; a secure one listens on `listen()`, after its TLS set-up.
    explicit SignallingLoopback(QWebSocketServer::SslMode mode = QWebSocketServer::NonSecureMode);

    bool listen();
    QUrl url(const QString& scheme = QStringLiteral("ws")) const;

    // A connected Socket; null when it could not connect within 5 s.
    std::shared_ptr<halyard::Socket> connectSocket();
    // Waits until `count` frames have arrived (5 s at most, or `timeoutMs`); whether they have.
    bool waitForFrames(qsizetype count, int timeoutMs = 5000);
    // The frames that arrived, as JSON objects.
    QList<QJsonObject> messages() const;

    QWebSocketServer server;
    QList<QWebSocket*> clients;
    QStringList frames;
};
