#include <Halyard/signalling/Socket.h>

#include <Halyard/config/InternalConfig.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>

#include <QNetworkRequest>
#include <QThread>
#include <QWebSocket>

namespace halyard {

namespace {
// No gateway message comes near this; a larger frame or message ends the connection.
constexpr qint64 kMaxIncomingSize = 1024 * 1024;

Logger& log()
{
    return Logger::shared();
}

bool liesBelow(const QString& host, const QUrl& server)
{
    return !server.host().isEmpty() && host.endsWith(u'.' + server.host());
}

// The URL as the handshake requests it: an empty path is "/". The request line needs an absolute path,
// and QWebSocket writes a query on an empty path as "GET ?query HTTP/1.1", which strict servers refuse.
QUrl requestUrl(const QUrl& signalingServer)
{
    if (!signalingServer.path().isEmpty())
        return signalingServer;
    QUrl url = signalingServer;
    url.setPath(QStringLiteral("/"));
    return url;
}
} // namespace

void Socket::WebSocketDeleter::operator()(QWebSocket* socket) const
{
    // Deferred: the connection may be released from inside one of its own signals.
    socket->deleteLater();
}

std::shared_ptr<Socket> Socket::create()
{
    return std::shared_ptr<Socket>(new Socket, [](Socket* socket) {
        if (socket->thread() == QThread::currentThread())
            delete socket;
        else
            socket->deleteLater();
    });
}

Socket::Socket()
{
    m_connectionTimeoutTimer.setSingleShot(true);
    m_connectionTimeoutTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_connectionTimeoutTimer, &QTimer::timeout, this, &Socket::connectionTimedOut);
}

Socket::~Socket()
{
    if (m_socket)
        m_socket->disconnect(this);
}

void Socket::connect(const QUrl& signalingServer)
{
    log().info(QStringLiteral("Socket:: connect()"));
    stopConnectionTimer();
    m_suppressDisconnectCallbackAfterConnectionTimeout = false;
    m_closingEventSeen = false;

    QNetworkRequest request(requestUrl(signalingServer));
    request.setTransferTimeout(static_cast<int>(m_connectionTimeout * 1000));
    m_signalingServer = signalingServer;

    if (m_socket)
        m_socket->disconnect(this);
    // The default TLS configuration verifies the server's certificate chain: self-signed is refused.
    m_socket.reset(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest));
    m_socket->setMaxAllowedIncomingFrameSize(kMaxIncomingSize);
    m_socket->setMaxAllowedIncomingMessageSize(kMaxIncomingSize);
    const quint64 generation = ++m_generation;
    m_opened = false;
    QWebSocket* socket = m_socket.get();
    QObject::connect(socket, &QWebSocket::connected, this, [this, generation]() { onConnected(generation); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, generation]() {
        // A connection that never opened reports its failure as a disconnect and then, at once, the
        // error that says why: the disconnect waits a turn of the event loop so that the error is the
        // one event the delegate hears.
        if (m_opened)
            onDisconnected(generation);
        else
            QMetaObject::invokeMethod(
                this, [this, generation]() { onDisconnected(generation); }, Qt::QueuedConnection);
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
        [this, generation](const QString& text) { onTextMessage(generation, text); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this, generation](QAbstractSocket::SocketError error) { onError(generation, error); });

    m_connectionTimeoutTimer.start(static_cast<int>(m_connectionTimeout * 1000));
    if (m_automaticallyConnectWebSocket)
        socket->open(request);
}

void Socket::disconnect(bool reconnect)
{
    log().info(QStringLiteral("Socket:: disconnect()"));
    m_reconnect = reconnect;
    stopConnectionTimer();
    if (!m_socket)
        return;
    m_socket->close(QWebSocketProtocol::CloseCodeNormal);
    // A connection still in its opening handshake has no close handshake to wait for.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectingState)
        m_socket->abort();
}

bool Socket::sendMessage(const std::optional<QString>& message)
{
    if (QThread::currentThread() != thread()) {
        log().error(QStringLiteral("Socket:: sendMessage() called outside the socket's thread, not sent"));
        return false;
    }
    if (!m_isConnected) {
        log().error(QStringLiteral("Socket:: not connected..."));
        return false;
    }
    if (!message || !m_socket) {
        log().error(QStringLiteral("Socket:: sendMessage() Error sending message..."));
        return false;
    }
    const qint64 written = m_socket->sendTextMessage(*message);
    // On the wire now, as far as the connection takes it without waiting: queued, it would leave only
    // when this thread next runs its event loop, and a thread that blocks first (a call whose media
    // hangs as it stops) would keep it from the gateway for good.
    m_socket->flush();
    if (log().passes(LogLevel::verto))
        log().verto(QStringLiteral("Socket:: sendMessage() message: ") + maskCredentials(*message));
    if (written != message->toUtf8().size()) {
        log().error(QStringLiteral("Socket:: sendMessage() Error sending message..."));
        return false;
    }
    return true;
}

bool Socket::isRegionalHost() const
{
    if (!m_signalingServer)
        return false;
    const QString host = m_signalingServer->host();
    if (host.isEmpty())
        return false;
    const InternalConfig& defaults = InternalConfig::defaultInstance();
    if (!liesBelow(host, defaults.prodSignalingServer)
        && !liesBelow(host, defaults.developmentSignalingServer))
        return false;
    const QStringList labels = host.split(u'.');
    if (labels.size() < 2)
        return false;
    const std::optional<Region> region = regionFromRawValue(labels.first());
    return region && *region != Region::auto_;
}

std::optional<Region> Socket::fallbackRegion() const
{
    return isRegionalHost() ? std::optional(Region::auto_) : std::nullopt;
}

bool Socket::takeClosingEvent()
{
    if (m_closingEventSeen)
        return false;
    m_closingEventSeen = true;
    return true;
}

void Socket::onConnected(quint64 generation)
{
    if (generation != m_generation)
        return;
    const std::shared_ptr<Socket> self = keepAlive();
    if (!self)
        return;
    stopConnectionTimer();
    m_opened = true;
    m_isConnected = true;
    if (const auto receiver = delegate())
        receiver->onSocketConnected();
    log().info(QStringLiteral("Socket:: websocket is connected: ") + printableUrl(m_socket->requestUrl()));
}

void Socket::onDisconnected(quint64 generation)
{
    if (generation != m_generation)
        return;
    const std::shared_ptr<Socket> self = keepAlive();
    if (!self)
        return;
    stopConnectionTimer();
    m_isConnected = false;
    const QString reason = m_socket->closeReason();
    const QString code = QString::number(m_socket->closeCode());
    if (m_suppressDisconnectCallbackAfterConnectionTimeout) {
        m_suppressDisconnectCallbackAfterConnectionTimeout = false;
        m_closingEventSeen = true;
        log().info(QStringLiteral("Socket:: websocket disconnected after connection timeout: ") + reason
            + QStringLiteral(" with code: ") + code);
        return;
    }
    if (!takeClosingEvent())
        return;
    if (const auto receiver = delegate())
        receiver->onSocketDisconnected(m_reconnect, std::nullopt);
    log().info(QStringLiteral("Socket:: websocket is disconnected: ") + reason
        + QStringLiteral(" with code: ") + code);
}

void Socket::onTextMessage(quint64 generation, const QString& text)
{
    if (generation != m_generation)
        return;
    const std::shared_ptr<Socket> self = keepAlive();
    if (!self)
        return;
    if (log().passes(LogLevel::verto))
        log().verto(maskCredentials(text));
    if (const auto receiver = delegate())
        receiver->onMessageReceived(text);
}

void Socket::onError(quint64 generation, QAbstractSocket::SocketError error)
{
    if (generation != m_generation)
        return;
    // The peer dropping an open connection is a loss, not a failure: its disconnect reports it.
    if (error == QAbstractSocket::RemoteHostClosedError && m_opened)
        return;
    const std::shared_ptr<Socket> self = keepAlive();
    if (!self)
        return;
    stopConnectionTimer();
    m_isConnected = false;
    if (m_suppressDisconnectCallbackAfterConnectionTimeout) {
        m_suppressDisconnectCallbackAfterConnectionTimeout = false;
        m_closingEventSeen = true;
        log().info(QStringLiteral("Socket:: WebSocketDelegate .error after connection timeout"));
        return;
    }
    if (!takeClosingEvent())
        return;
    const SocketError failure {error, m_socket->errorString()};
    if (isRegionalHost()) {
        log().info(QStringLiteral("Socket:: Triggering fallback to auto region due to error: ")
            + failure.description);
        if (const auto receiver = delegate())
            receiver->onSocketDisconnected(true, Region::auto_);
    }
    if (const auto receiver = delegate())
        receiver->onSocketError(failure);
    log().error(QStringLiteral("Socket:: WebSocketDelegate .error ") + failure.description);
}

void Socket::connectionTimedOut()
{
    const std::shared_ptr<Socket> self = keepAlive();
    if (!self)
        return;
    log().error(QStringLiteral("Socket:: Connection timeout after ") + decimalText(m_connectionTimeout)
        + QStringLiteral(" seconds"));
    stopConnectionTimer();
    m_isConnected = false;
    if (m_socket) {
        m_suppressDisconnectCallbackAfterConnectionTimeout = true;
        m_socket->close(QWebSocketProtocol::CloseCodeNormal);
        if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
    }
    const std::optional<Region> region = fallbackRegion();
    log().info(QStringLiteral("Socket:: Triggering reconnect due to timeout with region: ")
        + (region ? caseName(*region) : QStringLiteral("nil")));
    if (const auto receiver = delegate())
        receiver->onSocketDisconnected(true, region);
}

} // namespace halyard
