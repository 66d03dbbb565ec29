/*
 * Tests the signalling Socket against local WebSocket and TCP servers, recording every delegate
 * callback as one text line in RecordingDelegate so each test can compare the exact event
 * sequence. Tests spin the Qt event loop with qWaitFor until the expected event arrives, then wait
 * a little longer so that a duplicate or late event would also land in the list. LogCapture
 * collects the log, so tests can check masking and log messages. DeadEndProxy sets the proxy for
 * the whole process for as long as it lives. The region cases turn automatic connecting off, so
 * connect() only parses the URL.
 */
#include "LogCapture.h"
#include "SignallingLoopback.h"

#include <Halyard/config/InternalConfig.h>
#include <Halyard/signalling/LoginMessage.h>
#include <Halyard/signalling/Socket.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <gtest/gtest.h>

#include <thread>

using halyard::Region;
using halyard::Socket;

namespace {

// Records every delegate event as one line, in order.
class RecordingDelegate : public halyard::SocketDelegate {
public:
    void onSocketConnected() override { events.append("connected"); }
    // The region is printed with rawValue, or "none" when absent; the tests compare these exact
    // strings.
    void onSocketDisconnected(bool reconnect, std::optional<Region> region) override
    {
        events.append(QStringLiteral("disconnected reconnect=%1 region=%2")
                          .arg(reconnect ? "true" : "false", region ? halyard::rawValue(*region) : "none"));
        // Resetting the owner here can destroy the socket while it is still delivering this event;
        // the peer-closing test depends on that working.
        if (dropSocketOnDisconnect)
            dropSocketOnDisconnect->reset();
    }
    void onSocketError(const halyard::SocketError& error) override
    {
        events.append("error");
        lastError = error;
    }
    void onMessageReceived(const QString& text) override { events.append("message " + text); }

    QStringList events;
    halyard::SocketError lastError;
    // Set to have the delegate release the socket from inside its disconnect event, as the client does.
    std::shared_ptr<Socket>* dropSocketOnDisconnect = nullptr;
};

// The delegate is set before any connect, so the very first event of a test is recorded.
struct SocketFixture : ::testing::Test {
    void SetUp() override
    {
        socket = Socket::create();
        socket->setDelegate(delegate);
    }
    LogCapture capture;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<Socket> socket;
};

// Routes every connection of the process through an HTTP proxy on 127.0.0.1 that never reaches the
// named host: it either drops the tunnel request or leaves it unanswered. Regional host names are
// thus tried without any traffic leaving the machine.
class DeadEndProxy : public QObject {
public:
    // With answer true, the first request chunk is answered by closing the connection, which the
    // socket sees as an error. With false, no reply is ever sent, so the connect hangs until the
    // socket's own timeout fires. Every chunk read is kept in requests.
    explicit DeadEndProxy(bool answer)
    {
        QObject::connect(&server, &QTcpServer::newConnection, this, [this, answer]() {
            while (QTcpSocket* client = server.nextPendingConnection()) {
                client->setParent(this);
                QObject::connect(client, &QTcpSocket::readyRead, this, [this, client, answer]() {
                    requests.append(QString::fromLatin1(client->readAll()));
                    if (answer)
                        client->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system pick a free port; the proxy set just below points at whichever
        // port was picked.
        server.listen(QHostAddress::LocalHost, 0);
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", server.serverPort()));
    }
    // Restores direct connections, so later tests in the process are not routed through the dead
    // end.
    ~DeadEndProxy() override { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    QTcpServer server;
    QStringList requests;
};

// An "eu." prefix on the default production host, which the region test below shows counts as
// regional.
QUrl regionalProductionUrl()
{
    return QUrl("wss://eu." + halyard::InternalConfig::defaultInstance().prodSignalingServer.host());
}

// encode() returns an optional that is dereferenced unchecked; a token login with a session id is
// expected to encode.
QString tokenLoginText(const QString& token)
{
    halyard::LoginMessage::Parameters parameters;
    parameters.credentials = halyard::LoginMessage::TokenLogin {token};
    parameters.sessionId = "session";
    return *halyard::LoginMessage(parameters).encode();
}
} // namespace

TEST_F(SocketFixture, ConnectsSendsReceivesAndClosesWithTheNormalCode)
{
    SignallingLoopback server;
    ASSERT_TRUE(server.listen());
    socket->connect(server.url());
    ASSERT_TRUE(QTest::qWaitFor([this]() { return socket->isConnected(); }, 5000));
    EXPECT_EQ(delegate->events, QStringList {"connected"});
    EXPECT_EQ(socket->signalingServer(), server.url());
    ASSERT_TRUE(QTest::qWaitFor([&server]() { return !server.clients.isEmpty(); }, 5000));

    const QString login = tokenLoginText("secret-voice-token");
    EXPECT_TRUE(socket->sendMessage(login));
    ASSERT_TRUE(QTest::qWaitFor([&server]() { return !server.frames.isEmpty(); }, 5000));
    // The wire carries the token; the log shows the mask in its place.
    EXPECT_EQ(server.frames.first(), login);
    EXPECT_FALSE(capture.sink->contains("secret-voice-token"));
    // The message is logged as JSON, with the token replaced by the mask.
    EXPECT_TRUE(capture.sink->contains("Socket:: sendMessage() message: {"));
    EXPECT_TRUE(capture.sink->contains(R"("login_token":"********")"));

    // A JSON-RPC result pushed by the server reaches the delegate unchanged, as the second event.
    server.clients.first()->sendTextMessage(R"({"jsonrpc":"2.0","id":"1","result":{}})");
    ASSERT_TRUE(QTest::qWaitFor([this]() { return delegate->events.size() == 2; }, 5000));
    EXPECT_EQ(delegate->events.last(), R"(message {"jsonrpc":"2.0","id":"1","result":{}})");

    QWebSocket* peer = server.clients.first();
    // A client-initiated disconnect closes with the normal code and reports reconnect=false with
    // no region.
    socket->disconnect(false);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return delegate->events.size() == 3; }, 5000));
    EXPECT_EQ(delegate->events.last(), "disconnected reconnect=false region=none");
    EXPECT_FALSE(socket->isConnected());
    ASSERT_TRUE(
        QTest::qWaitFor([peer]() { return peer->state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(peer->closeCode(), QWebSocketProtocol::CloseCodeNormal);
    // The extra wait checks that completing the close does not produce a second disconnect event.
    QTest::qWait(100);
    EXPECT_EQ(delegate->events.size(), 3);
}

// The client accepts at most one mebibyte per message. Exactly 1048576 bytes is delivered; 1048577
// closes the connection with CloseCodeTooMuchData. This holds whether the message arrives as one
// frame or in 64 KiB frames, which here is 16 full frames plus one byte. Each case yields one
// disconnect event.
TEST(SocketLimits, FrameOrMessageOverAMebibyteEndsTheConnectionWithOneDisconnectEvent)
{
    constexpr qsizetype mebibyte = 1024 * 1024;
    struct Case {
        const char* name;
        quint64 serverFrameSize;
        qsizetype length;
        bool delivered;
    };
    const Case cases[] = {
        {"a mebibyte in one frame", 2 * mebibyte, mebibyte, true},
        {"one byte more in one frame", 2 * mebibyte, mebibyte + 1, false},
        {"one byte more in small frames", 64 * 1024, mebibyte + 1, false},
    };
    // Logging is turned off so the mebibyte payloads are not written to the log.
    LogCapture capture(halyard::LogLevel::none);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = std::make_shared<RecordingDelegate>();
        const std::shared_ptr<Socket> client = Socket::create();
        client->setDelegate(events);
        SignallingLoopback server;
        ASSERT_TRUE(server.listen());
        client->connect(server.url());
        ASSERT_TRUE(QTest::qWaitFor([&server]() { return !server.clients.isEmpty(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&client]() { return client->isConnected(); }, 5000));
        QWebSocket* peer = server.clients.first();
        peer->setOutgoingFrameSize(c.serverFrameSize);
        // The wrapper {"result":""} takes 13 bytes, so c.length - 13 ASCII x's bring the UTF-8
        // size to exactly c.length (1048576 - 13 = 1048563 for the first case).
        const QString text = QStringLiteral(R"({"result":"%1"})").arg(QString(c.length - 13, u'x'));
        ASSERT_EQ(text.toUtf8().size(), c.length);
        peer->sendTextMessage(text);
        // The second event is either the message or the disconnect, depending on the case.
        ASSERT_TRUE(QTest::qWaitFor([&events]() { return events->events.size() >= 2; }, 5000));
        // Gives a second disconnect or an error time to show up before the list is compared.
        QTest::qWait(200);
        if (c.delivered) {
            EXPECT_EQ(events->events, QStringList({"connected", "message " + text}));
            EXPECT_TRUE(client->isConnected());
        } else {
            EXPECT_EQ(events->events, QStringList({"connected", "disconnected reconnect=false region=none"}));
            EXPECT_FALSE(client->isConnected());
            EXPECT_EQ(peer->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        }
    }
}

TEST_F(SocketFixture, DisconnectWithReconnectReportsItAndKeepsTheFlag)
{
    SignallingLoopback server;
    ASSERT_TRUE(server.listen());
    socket->connect(server.url());
    ASSERT_TRUE(QTest::qWaitFor([this]() { return socket->isConnected(); }, 5000));
    // The reconnect flag passed to disconnect is both reported to the delegate and kept, so
    // reconnect() reads it afterwards.
    socket->disconnect(true);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return delegate->events.size() == 2; }, 5000));
    EXPECT_EQ(delegate->events.last(), "disconnected reconnect=true region=none");
    EXPECT_TRUE(socket->reconnect());
}

TEST_F(SocketFixture, SendingBeforeTheConnectionOpensSendsNothing)
{
    // With no connection at all, sending is refused and a "not connected" line is logged.
    EXPECT_FALSE(socket->sendMessage(QStringLiteral("{}")));
    EXPECT_TRUE(capture.sink->contains("Socket:: not connected..."));
    SignallingLoopback server;
    ASSERT_TRUE(server.listen());
    socket->connect(server.url());
    // Right after connect() the handshake has not finished, so sending is still refused.
    EXPECT_FALSE(socket->sendMessage(QStringLiteral("{}")));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return socket->isConnected(); }, 5000));
    // A message that failed to encode (nullopt) is refused and logged, even on an open connection.
    EXPECT_FALSE(socket->sendMessage(std::nullopt));
    EXPECT_TRUE(capture.sink->contains("Socket:: sendMessage() Error sending message..."));
    // The pause lets any frame that did slip out arrive before the server's list is checked.
    QTest::qWait(100);
    EXPECT_TRUE(server.frames.isEmpty());
}

TEST_F(SocketFixture, PeerClosingIsOneDisconnectEventAndTheDelegateMayReleaseTheSocketThere)
{
    SignallingLoopback server;
    ASSERT_TRUE(server.listen());
    socket->connect(server.url());
    ASSERT_TRUE(QTest::qWaitFor([&server]() { return !server.clients.isEmpty(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return socket->isConnected(); }, 5000));
    // The delegate will reset this fixture's socket pointer while handling the disconnect.
    delegate->dropSocketOnDisconnect = &socket;
    // The server closes with code 1001 and a reason. The client reports this with reconnect=false
    // and logs both the reason and the code.
    server.clients.first()->close(QWebSocketProtocol::CloseCodeGoingAway, "bye");
    ASSERT_TRUE(QTest::qWaitFor([this]() { return delegate->events.size() >= 2; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(delegate->events, QStringList({"connected", "disconnected reconnect=false region=none"}));
    // The socket was released inside the callback, and nothing else happened afterwards.
    EXPECT_FALSE(socket);
    EXPECT_TRUE(capture.sink->contains("Socket:: websocket is disconnected: bye with code: 1001"));
}

TEST_F(SocketFixture, RefusedConnectionIsOneErrorEvent)
{
    // Binding and then closing a listener yields a local port where nothing listens, so the
    // connect is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    socket->connect(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !delegate->events.isEmpty(); }, 5000));
    QTest::qWait(200);
    // A refused connection is reported only as an error, with no disconnect event.
    EXPECT_EQ(delegate->events, QStringList {"error"});
    EXPECT_EQ(delegate->lastError.code, QAbstractSocket::ConnectionRefusedError);
    EXPECT_TRUE(capture.sink->contains("Socket:: WebSocketDelegate .error "));
    EXPECT_FALSE(socket->isConnected());
}

// The default connection timeout is five seconds. No event arrives by 4.8 s, and exactly one
// disconnect with reconnect=true arrives within the next 1.5 s. The host is not regional, so no
// region is given, which the log writes as nil.
TEST_F(SocketFixture, ServerThatNeverUpgradesTimesOutAfterFiveSecondsWithOneDisconnectEvent)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    socket->connect(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(silent.serverPort())));
    QTest::qWait(4800);
    EXPECT_TRUE(delegate->events.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !delegate->events.isEmpty(); }, 1500));
    QTest::qWait(300);
    EXPECT_EQ(delegate->events, QStringList {"disconnected reconnect=true region=none"});
    EXPECT_TRUE(capture.sink->contains("🚫 Socket:: Connection timeout after 5.0 seconds\n"));
    EXPECT_TRUE(capture.sink->contains("Socket:: Triggering reconnect due to timeout with region: nil"));
    EXPECT_FALSE(socket->isConnected());
}

TEST_F(SocketFixture, SelfSignedCertificateIsRefused)
{
    QTemporaryDir dir;
    const QString key = dir.filePath("key.pem");
    const QString certificate = dir.filePath("cert.pem");
    QProcess openssl;
    openssl.start("openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate, "-days", "1",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    QFile keyFile(key);
    QFile certificateFile(certificate);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(certificateFile.open(QIODevice::ReadOnly));

    SignallingLoopback server(QWebSocketServer::SecureMode);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(&certificateFile, QSsl::Pem));
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
    // The server does not ask the client for a certificate, so any failure comes from the client
    // rejecting the server's certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.server.setSslConfiguration(tls);
    ASSERT_TRUE(server.listen());

    // The client verifies the server's certificate; a self-signed one fails, giving one error and
    // no disconnect.
    socket->connect(server.url("wss"));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !delegate->events.isEmpty(); }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(delegate->events, QStringList {"error"});
    EXPECT_FALSE(socket->isConnected());
    // The handshake fails before the server accepts a WebSocket.
    EXPECT_TRUE(server.clients.isEmpty());
}

TEST_F(SocketFixture, SecondConnectReplacesTheConnectionAndSilencesTheFirst)
{
    SignallingLoopback first;
    SignallingLoopback second;
    ASSERT_TRUE(first.listen());
    ASSERT_TRUE(second.listen());
    socket->connect(first.url());
    ASSERT_TRUE(QTest::qWaitFor([&first]() { return !first.clients.isEmpty(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return socket->isConnected(); }, 5000));
    // Connecting again while connected gives a second "connected" event, for the new server.
    socket->connect(second.url());
    ASSERT_TRUE(QTest::qWaitFor([this]() { return delegate->events.size() == 2; }, 5000));
    // Once replaced, the first connection's close reaches the delegate as no event at all.
    first.clients.first()->close();
    QTest::qWait(200);
    EXPECT_EQ(delegate->events, QStringList({"connected", "connected"}));
    EXPECT_EQ(socket->signalingServer(), second.url());
}

TEST_F(SocketFixture, ErrorOnARegionalHostFallsBackToTheAutomaticRegionThenReportsTheError)
{
    // The proxy drops the tunnel, so connecting to the regional host fails. The socket first asks
    // for a reconnect to the automatic region, then reports the error.
    DeadEndProxy proxy(true);
    socket->connect(regionalProductionUrl());
    ASSERT_TRUE(QTest::qWaitFor([this]() { return delegate->events.size() >= 2; }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(delegate->events, QStringList({"disconnected reconnect=true region=auto", "error"}));
    ASSERT_FALSE(proxy.requests.isEmpty());
    // The proxy received a CONNECT for the regional host on port 443, so the attempt went through
    // the proxy and no traffic left the machine.
    EXPECT_TRUE(proxy.requests.first().startsWith("CONNECT " + regionalProductionUrl().host() + ":443 "));
    EXPECT_TRUE(capture.sink->contains("Socket:: Triggering fallback to auto region due to error: "));
}

TEST_F(SocketFixture, TimeoutOnARegionalHostAsksForTheAutomaticRegion)
{
    DeadEndProxy proxy(false);
    // The timeout is given in seconds and is logged as "0.3 seconds".
    socket->setConnectionTimeout(0.3);
    socket->connect(regionalProductionUrl());
    // The proxy never answers, so the shortened timeout fires; the host is regional, so the
    // reconnect asks for the automatic region.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !delegate->events.isEmpty(); }, 3000));
    QTest::qWait(300);
    EXPECT_EQ(delegate->events, QStringList {"disconnected reconnect=true region=auto"});
    EXPECT_TRUE(capture.sink->contains("Socket:: Connection timeout after 0.3 seconds"));
    EXPECT_TRUE(capture.sink->contains("Socket:: Triggering reconnect due to timeout with region: auto"));
}

// The last owner may release the socket on any thread (a call can, from an engine callback): the
// frames that are already on their way then go nowhere, and nothing is thrown.
TEST(SocketRelease, LastReferenceReleasedOnAnotherThreadDropsTheFramesOnTheirWay)
{
    LogCapture capture(halyard::LogLevel::none);
    const auto delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<Socket> socket = Socket::create();
    socket->setDelegate(delegate);
    SignallingLoopback server;
    ASSERT_TRUE(server.listen());
    socket->connect(server.url());
    ASSERT_TRUE(QTest::qWaitFor([&server]() { return !server.clients.isEmpty(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&socket]() { return socket->isConnected(); }, 5000));

    QWebSocket* peer = server.clients.first();
    // Twenty results are sent and flushed, so they are in flight when the socket is released.
    for (int i = 0; i < 20; ++i)
        peer->sendTextMessage(QStringLiteral(R"({"jsonrpc":"2.0","id":"%1","result":{}})").arg(i));
    ASSERT_TRUE(peer->flush());
    // Moving the only reference into the thread makes the socket's destruction happen there; join
    // waits until it is done.
    std::thread([socket = std::move(socket)]() mutable { socket.reset(); }).join();
    peer->close();
    EXPECT_NO_THROW(QTest::qWait(300));
    // Neither the twenty messages nor the peer's close reach the delegate after the release.
    EXPECT_EQ(delegate->events, QStringList {"connected"});
}

// A message is on the wire when sendMessage returns, not queued until the event loop next runs: the
// thread may block right after it (a call's media that hangs as it stops), and the gateway must still
// have the BYE. Here the gateway runs on a thread of its own and this one runs no event loop after sending.
TEST_F(SocketFixture, AMessageIsOnTheWireWhenSendReturns)
{
    QThread gatewayThread;
    gatewayThread.start();
    QObject onGatewayThread;
    onGatewayThread.moveToThread(&gatewayThread);
    // Runs work on the gateway thread and blocks until it returns, so the server's objects are
    // created, read and destroyed only on that thread.
    const auto onGateway = [&onGatewayThread](auto work) {
        QMetaObject::invokeMethod(&onGatewayThread, work, Qt::BlockingQueuedConnection);
    };
    std::unique_ptr<SignallingLoopback> server;
    QUrl url;
    // Created on the gateway thread, the server's sockets are served by that thread's event loop
    // and not by this one.
    onGateway([&server, &url]() {
        server = std::make_unique<SignallingLoopback>();
        url = server->url();
    });
    socket->connect(url);
    // qWaitFor still runs this thread's event loop while connecting; only the sending part below
    // avoids it.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return socket->isConnected(); }, 5000));

    const QString bye = R"({"jsonrpc":"2.0","id":"7","method":"zuzida_rtc.bye","params":{}})";
    ASSERT_TRUE(socket->sendMessage(bye));
    QStringList received;
    QElapsedTimer waited;
    waited.start();
    // Polls with sleep_for rather than qWait, so this thread's event loop never runs. The frame
    // can only arrive if sendMessage wrote it before returning.
    while (received.isEmpty() && waited.elapsed() < 5000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The frame list is copied on the gateway thread, so it is never read while that thread
        // changes it.
        onGateway([&server, &received]() { received = server->frames; });
    }
    EXPECT_EQ(received, QStringList {bye});

    // The client is released first, then the server is destroyed on its own thread, and only then
    // is the thread stopped.
    socket.reset();
    onGateway([&server]() { server.reset(); });
    gatewayThread.quit();
    gatewayThread.wait();
}

// A host is regional only when it is a known region prefix in front of the default production or
// development host. "auto", an unknown prefix, the bare host, other domains and local addresses
// are not regional. Only regional hosts have the automatic region as their fallback.
TEST(SocketRegion, OnlyRegionPrefixedDefaultHostsAreRegional)
{
    LogCapture capture;
    const halyard::InternalConfig& defaults = halyard::InternalConfig::defaultInstance();
    struct Case {
        QString url;
        bool regional;
    };
    const Case cases[] = {
        {"wss://eu." + defaults.prodSignalingServer.host(), true},
        {"wss://us-east." + defaults.developmentSignalingServer.host() + "/path", true},
        {"wss://auto." + defaults.prodSignalingServer.host(), false},
        {"wss://xx." + defaults.prodSignalingServer.host(), false},
        {"wss://" + defaults.prodSignalingServer.host(), false},
        {"wss://eu.voice.elsewhere.test", false},
        {"ws://127.0.0.1:8481", false},
    };
    for (const Case& c : cases) {
        const auto socket = Socket::create();
        // With automatic connecting off, connect() records the URL without opening a connection.
        socket->setAutomaticallyConnectWebSocket(false);
        socket->connect(QUrl(c.url));
        EXPECT_EQ(socket->isRegionalHost(), c.regional) << c.url.toStdString();
        EXPECT_EQ(socket->fallbackRegion(), c.regional ? std::optional(Region::auto_) : std::nullopt);
        socket->disconnect(false);
    }
    // A socket that was never given a URL has no host and is not regional.
    EXPECT_FALSE(Socket::create()->isRegionalHost());
}
