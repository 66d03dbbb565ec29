#pragma once

#include <Halyard/Socket.h>

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QWebSocketServer>

#include <memory>

class QWebSocket;

// A WebSocket server on 127.0.0.1 standing in for the voice gateway: it hands out a Socket connected
// to itself and keeps every text frame that socket writes, in order.
class SignallingLoopback : public QObject {
public:
    SignallingLoopback();

    // A connected Socket; null when it could not connect within 5 s.
    std::shared_ptr<halyard::Socket> connectSocket();
    // Waits until `count` frames have arrived (5 s at most); whether they have.
    bool waitForFrames(qsizetype count);
    // The frames that arrived, as JSON objects.
    QList<QJsonObject> messages() const;

    QStringList frames;

private:
    QWebSocketServer m_server;
    QList<QWebSocket*> m_clients;
};
