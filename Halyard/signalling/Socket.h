#pragma once

#include <Halyard/config/Region.h>
#include <Halyard/signalling/SocketDelegate.h>

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

class QWebSocket;

namespace halyard {

// The voice client's signalling connection: one WebSocket carrying JSON-RPC text frames.
//
// It opens the connection with a connection timeout, closes it with the normal close code (1000),
// writes text frames and turns the WebSocket client's events into SocketDelegate calls. Each failure
// reaches the delegate as exactly one event. A received frame or message over 1 MiB closes the
// connection (code 1009), which reaches the delegate as a disconnect. When a connection to a regional gateway host times out
// or fails, it asks the delegate to reconnect through the automatic region.
//
// A Socket lives on the thread that creates it (the main thread) and is shared: the client and a
// call's peer hold it strongly, a call weakly. Every operation must be called on its thread.
class Socket : public QObject, public std::enable_shared_from_this<Socket> {
    Q_OBJECT
public:
    // A new, idle socket. The last owner may release it on any thread; it is then deleted on its own.
    static std::shared_ptr<Socket> create();
    ~Socket() override;

    void setDelegate(std::weak_ptr<SocketDelegate> delegate) { m_delegate = std::move(delegate); }

    // Opens a new connection to `signalingServer`; a connection already there is released unclosed
    // and its events are no longer reported.
    void connect(const QUrl& signalingServer);
    // Closes the connection with code 1000; the closing event reports `reconnect` to the delegate.
    void disconnect(bool reconnect);
    // Writes `message` as one text frame, handed to the connection at once rather than when the event
    // loop next runs. False, with an error log line, when the socket is not connected, there is no
    // message, or the frame could not be written. The log line of a sent frame masks login tokens,
    // passwords and device tokens; the frame itself carries them.
    bool sendMessage(const std::optional<QString>& message);

    // True from the connected event until the next closing, error or timeout.
    bool isConnected() const { return m_isConnected; }
    // The voice client clears it when the network is lost; the connection itself is left alone.
    void setConnected(bool connected) { m_isConnected = connected; }
    // The flag the next closing event hands to the delegate.
    bool reconnect() const { return m_reconnect; }
    // The URL of the last connect.
    std::optional<QUrl> signalingServer() const { return m_signalingServer; }

    // Seconds; 5.0 unless set. Applies from the next connect.
    double connectionTimeout() const { return m_connectionTimeout; }
    void setConnectionTimeout(double seconds) { m_connectionTimeout = seconds; }
    // When false, connect prepares the connection and its timer but does not open it.
    bool automaticallyConnectWebSocket() const { return m_automaticallyConnectWebSocket; }
    void setAutomaticallyConnectWebSocket(bool automatic) { m_automaticallyConnectWebSocket = automatic; }

    // The gateway's call-report id and voice SDK id, stored on registration for the call-report upload.
    std::optional<QString> callReportId() const { return m_callReportId; }
    void setCallReportId(const std::optional<QString>& id) { m_callReportId = id; }
    std::optional<QString> voiceSdkId() const { return m_voiceSdkId; }
    void setVoiceSdkId(const std::optional<QString>& id) { m_voiceSdkId = id; }

    // Whether the last connect went to a region-prefixed host of a default signalling server.
    bool isRegionalHost() const;
    // `auto_` for a regional host, none otherwise.
    std::optional<Region> fallbackRegion() const;

private:
    Socket();
    struct WebSocketDeleter {
        void operator()(QWebSocket* socket) const;
    };

    // Each handler runs only for the current connection (`generation`).
    void onConnected(quint64 generation);
    void onDisconnected(quint64 generation);
    void onTextMessage(quint64 generation, const QString& text);
    void onError(quint64 generation, QAbstractSocket::SocketError error);
    void connectionTimedOut();
    // True for the first closing event of the current connection: Qt reports one failure as both an
    // error and a disconnect, and the delegate hears of it once.
    bool takeClosingEvent();
    void stopConnectionTimer() { m_connectionTimeoutTimer.stop(); }
    std::shared_ptr<SocketDelegate> delegate() const { return m_delegate.lock(); }
    // Holds the socket for the length of a handler; none while its last owner is releasing it (from
    // any thread), whose late frames and events are then dropped.
    std::shared_ptr<Socket> keepAlive() { return weak_from_this().lock(); }

    std::weak_ptr<SocketDelegate> m_delegate;
    bool m_isConnected = false;
    std::unique_ptr<QWebSocket, WebSocketDeleter> m_socket;
    quint64 m_generation = 0;
    bool m_opened = false;
    bool m_reconnect = false;
    std::optional<QUrl> m_signalingServer;
    QTimer m_connectionTimeoutTimer;
    bool m_suppressDisconnectCallbackAfterConnectionTimeout = false;
    bool m_closingEventSeen = false;
    bool m_automaticallyConnectWebSocket = true;
    double m_connectionTimeout = 5.0;
    std::optional<QString> m_callReportId;
    std::optional<QString> m_voiceSdkId;
};

} // namespace halyard
