/*
 * Tests the VoiceGateway, a local WebSocket server that answers JSON-RPC login, ping,
 * gateway-state and bye requests, through two clients: halyard::Socket, which the voice client
 * itself uses, and RawClient, a bare QWebSocket. Voice tokens are issued from the VoiceTokenBook
 * the gateway is built with, and the fixture has the gateway listen on a free port with logging
 * silenced for each test. The tests switch on fault modes (silent, stalled, refusing, dropped,
 * timed console commands) and read back the gateway's frame log, its refused request lines and the
 * calls it keeps for reattachment. Every wait spins the Qt event loop through QTest, so the
 * gateway and clients all run on the test's thread.
 */
#include "VoiceGateway.h"
#include "GatewayConsole.h"
#include "VoiceTokenBook.h"

#include <Halyard/log/Logger.h>
#include <Halyard/log/TxDefaultLogger.h>
#include <Halyard/signalling/GatewayMessage.h>
#include <Halyard/signalling/LoginMessage.h>
#include <Halyard/signalling/Message.h>
#include <Halyard/signalling/Socket.h>

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <gtest/gtest.h>

namespace {

// A plain WebSocket client that sends one text and waits for the gateway's next answer.
class RawClient {
public:
    // The reply handler is connected before open() so that no reply can be missed; open() only
    // starts connecting, so callers must waitConnected() before sending.
    explicit RawClient(const QUrl& url)
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived,
            [this](const QString& text) { m_replies.append(text); });
        m_socket.open(url);
    }
    // Spins the event loop for up to 5 s until the socket reaches ConnectedState; false if it
    // never does.
    bool waitConnected()
    {
        return QTest::qWaitFor(
            [this]() { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    // The answer, or an empty object when none came within `wait` milliseconds.
    QJsonObject request(const QString& text, int wait = 5000)
    {
        // Counting replies before sending makes only a reply that arrives after this send count;
        // if several arrive during the wait, the last one is used, and a reply that is not a JSON
        // object gives an empty object.
        const qsizetype before = m_replies.size();
        m_socket.sendTextMessage(text);
        if (!QTest::qWaitFor([this, before]() { return m_replies.size() > before; }, wait))
            return {};
        return QJsonDocument::fromJson(m_replies.last().toUtf8()).object();
    }
    // Sends the object serialised compactly and parses the answer as the text overload does.
    QJsonObject request(const QJsonObject& object, int wait = 5000)
    {
        return request(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)), wait);
    }

private:
    QWebSocket m_socket;
    QStringList m_replies;
};

// Builds a JSON-RPC 2.0 request; the default id "req-1" is what the bye check near the end of the
// frame-log test relies on.
QJsonObject call(const QString& method, const QJsonObject& params = {}, const QString& id = "req-1")
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

// Collects what a halyard::Socket reports.
class Delegate : public halyard::SocketDelegate {
public:
    void onSocketConnected() override { connected = true; }
    void onSocketDisconnected(bool, std::optional<halyard::Region>) override { connected = false; }
    void onSocketError(const halyard::SocketError&) override { failed = true; }
    void onMessageReceived(const QString& text) override { messages.append(text); }
    // Plain fields that the tests' wait lambdas poll; messages keeps every text in order of
    // arrival.
    bool connected = false;
    bool failed = false;
    QStringList messages;
};

// Verbose logging is off for each test and restored to all afterwards; listen(0) lets the system
// pick a free port, which gateway.url() then carries.
struct VoiceGatewayFixture : ::testing::Test {
    void SetUp() override
    {
        halyard::Logger::shared().setVerboseLevel(halyard::LogLevel::none);
        ASSERT_TRUE(gateway.listen(0));
    }
    void TearDown() override { halyard::Logger::shared().setVerboseLevel(halyard::LogLevel::all); }

    // The book must be declared before the gateway, since the gateway is constructed from it and
    // members are built in declaration order.
    VoiceTokenBook tokens;
    VoiceGateway gateway {tokens};
};

// A login carrying a voice token and a client session id; the gateway's answer echoes that id as
// "sessid".
halyard::LoginMessage tokenLogin(const QString& token, const QString& sessionId)
{
    halyard::LoginMessage::Parameters parameters;
    parameters.credentials = halyard::LoginMessage::TokenLogin {token};
    parameters.sessionId = sessionId;
    return halyard::LoginMessage(parameters);
}
} // namespace

TEST_F(VoiceGatewayFixture, LoginWithAVoiceTokenFromTheBookRegisters)
{
    const QString token = tokens.issue("1001", 3600);
    const auto socket = halyard::Socket::create();
    const auto delegate = std::make_shared<Delegate>();
    socket->setDelegate(delegate);
    socket->connect(gateway.url());
    // connect() is asynchronous, so the test waits for the delegate to hear of the connection
    // before logging in.
    ASSERT_TRUE(QTest::qWaitFor([&delegate]() { return delegate->connected; }, 5000));

    const halyard::LoginMessage login = tokenLogin(token, "client-session");
    ASSERT_TRUE(socket->sendMessage(login.encode()));
    // The first message the gateway sends on this connection is the login's answer.
    ASSERT_TRUE(QTest::qWaitFor([&delegate]() { return !delegate->messages.isEmpty(); }, 5000));

    // Read the answer the way the voice client's dispatch reads it.
    const std::optional<halyard::Message> reply = halyard::Message::decode(delegate->messages.first());
    ASSERT_TRUE(reply);
    // The answer must carry the login's own id so the client can match it to its request.
    EXPECT_EQ(reply->id(), login.id());
    EXPECT_FALSE(reply->serverError());
    ASSERT_TRUE(reply->result());
    EXPECT_EQ(reply->result()->value("sessid"), "client-session");
    const QJsonObject params = reply->result()->value("params").toObject();
    EXPECT_EQ(params.value("state"), "REGED");
    EXPECT_TRUE(params.value("call_report_id").isString());
    ASSERT_TRUE(reply->voiceSdkId());
    EXPECT_FALSE(reply->voiceSdkId()->isEmpty());

    // A gateway-state probe is answered the same way.
    const halyard::GatewayMessage probe;
    ASSERT_TRUE(socket->sendMessage(probe.encode()));
    ASSERT_TRUE(QTest::qWaitFor([&delegate]() { return delegate->messages.size() == 2; }, 5000));
    const auto state = halyard::Message::decode(delegate->messages.last());
    ASSERT_TRUE(state && state->result());
    EXPECT_EQ(state->id(), probe.id());
    EXPECT_EQ(state->result()->value("params").toObject().value("state"), "REGED");
    EXPECT_EQ(state->result()->value("sessid"), "client-session");
    socket->disconnect(false);
}

// Three logins that must fail alike: a token never issued, a token issued with a lifetime of 0
// seconds, and login/password credentials; each gets an error with kAuthenticationRequired under
// its own id and no result.
TEST_F(VoiceGatewayFixture, UnknownOrExpiredTokensGetTheAuthenticationError)
{
    const QString expired = tokens.issue("1002", 0);
    RawClient client(gateway.url());
    ASSERT_TRUE(client.waitConnected());
    for (const QJsonObject& params : {QJsonObject {{"login_token", "not-issued"}},
             QJsonObject {{"login_token", expired}}, QJsonObject {{"login", "1002"}, {"passwd", "pw"}}}) {
        const QJsonObject reply = client.request(call("login", params, "login-1"));
        EXPECT_EQ(reply.value("id"), "login-1");
        EXPECT_FALSE(reply.contains("result"));
        EXPECT_EQ(reply.value("error").toObject().value("code"), VoiceGateway::kAuthenticationRequired);
        EXPECT_TRUE(reply.value("error").toObject().value("message").isString());
    }
    // Still not registered.
    const QJsonObject state = client.request(call("zuzida_rtc.gatewayState"));
    EXPECT_EQ(state.value("result").toObject().value("params").toObject().value("state"), "UNREGED");
    EXPECT_FALSE(state.value("result").toObject().contains("sessid"));
}

TEST_F(VoiceGatewayFixture, PingIsAnsweredWithItsOwnIdAndParameters)
{
    RawClient client(gateway.url());
    ASSERT_TRUE(client.waitConnected());
    // A ping's result is its own params, echoed back unchanged under its own id.
    const QJsonObject reply = client.request(call("zuzida_rtc.ping", {{"voice_sdk_id", "v1"}}, "ping-7"));
    EXPECT_EQ(reply.value("id"), "ping-7");
    EXPECT_EQ(reply.value("result").toObject(), QJsonObject({{"voice_sdk_id", "v1"}}));
}

TEST_F(VoiceGatewayFixture, MalformedAndUnknownRequestsGetJsonRpcErrors)
{
    RawClient client(gateway.url());
    ASSERT_TRUE(client.waitConnected());
    struct Case {
        QString text;
        int code;
    };
    // Text that is not JSON gives kParseError, an array or an object without a method gives
    // kInvalidRequest, and an unknown method gives kMethodNotFound.
    const Case cases[] = {
        {"{not json", VoiceGateway::kParseError},
        {"[1,2]", VoiceGateway::kInvalidRequest},
        {R"({"jsonrpc":"2.0","id":"x"})", VoiceGateway::kInvalidRequest},
        {R"({"jsonrpc":"2.0","id":"x","method":"zuzida_rtc.nothing","params":{}})",
            VoiceGateway::kMethodNotFound},
    };
    for (const Case& c : cases) {
        const QJsonObject reply = client.request(c.text);
        EXPECT_EQ(reply.value("error").toObject().value("code"), c.code) << c.text.toStdString();
    }
}

TEST_F(VoiceGatewayFixture, FramesAreLoggedAndSentToTheClientThatLoggedInLast)
{
    RawClient first(gateway.url());
    RawClient second(gateway.url());
    ASSERT_TRUE(first.waitConnected());
    ASSERT_TRUE(second.waitConnected());
    // With no client logged in there is nobody to send to, so sendToClient reports false.
    EXPECT_FALSE(gateway.sendToClient(VoiceGateway::request("zuzida_rtc.ping", {}))) << "nobody logged in";

    // The registration state set before a login is the state that login's answer reports: TRYING
    // for the second client, REGED for the first.
    gateway.setRegistrationState("TRYING");
    const QJsonObject secondLogin
        = second.request(call("login", {{"login_token", tokens.issue("1002", 3600)}}, "login-2"));
    EXPECT_EQ(secondLogin["result"]["params"]["state"], "TRYING");
    gateway.setRegistrationState("REGED");
    // The first client logs in after the second, so from here on it is the one that receives what
    // the gateway sends.
    const QJsonObject firstLogin
        = first.request(call("login", {{"login_token", tokens.issue("1001", 3600)}}, "login-1"));
    EXPECT_EQ(firstLogin["result"]["params"]["state"], "REGED");

    // The one that logged in last gets what the gateway is told to send, whatever the text.
    const QJsonObject bye
        = first.request(call("zuzida_rtc.bye", {{"dialogParams", QJsonObject {{"callID", "c-1"}}}}));
    // A bye is answered with its callID and the message "CALL ENDED".
    EXPECT_EQ(bye["result"], QJsonObject({{"callID", "c-1"}, {"message", "CALL ENDED"}}));
    // sendToClient passes text on as it is, even text that is not JSON.
    ASSERT_TRUE(gateway.sendToClient(QStringLiteral("not even json")));
    // VoiceGateway::request builds a request frame with a generated, non-empty id.
    const QJsonObject invite = VoiceGateway::request("zuzida_rtc.invite", {{"callID", "c-2"}});
    EXPECT_FALSE(invite["id"].toString().isEmpty());
    ASSERT_TRUE(gateway.sendToClient(invite));

    QStringList toClients;
    for (const VoiceGateway::Frame& frame : gateway.frames()) {
        if (frame.direction == VoiceGateway::Frame::Direction::toClient)
            toClients.append(frame.text);
    }
    // Five frames to clients, from both connections in order: the two login answers, the bye
    // answer, the raw text and the invite, so indexes 3 and 4 are the two sent here.
    ASSERT_EQ(toClients.size(), 5);
    EXPECT_EQ(toClients[3], "not even json");
    EXPECT_EQ(QJsonDocument::fromJson(toClients[4].toUtf8()).object(), invite);
    // requestsFromClients picks the logged requests of one method from all clients.
    EXPECT_EQ(gateway.requestsFromClients("login").size(), 2);
    EXPECT_EQ(gateway.requestsFromClients("zuzida_rtc.bye").first()["id"], "req-1");
}

TEST_F(VoiceGatewayFixture, ASilentGatewayHearsButNeitherAnswersNorSpeaks)
{
    RawClient client(gateway.url());
    ASSERT_TRUE(client.waitConnected());
    ASSERT_FALSE(client.request(call("login", {{"login_token", tokens.issue("1001", 3600)}})).isEmpty());

    // In silent mode the gateway still logs what clients send but answers nothing and sends
    // nothing.
    gateway.setSilent(true);
    const QJsonObject probe = call("zuzida_rtc.ping", {{"serno", 1}}, "ping-1");
    // A short 500 ms wait, since no answer is expected.
    EXPECT_TRUE(client.request(probe, 500).isEmpty()) << "no answer";
    EXPECT_EQ(gateway.requestsFromClients("zuzida_rtc.ping").size(), 1) << "what it hears is still logged";
    EXPECT_FALSE(gateway.sendToClient(VoiceGateway::request("zuzida_rtc.ping", {})));

    // Once silence is switched off, requests on the same connection are answered again.
    gateway.setSilent(false);
    EXPECT_EQ(client.request(call("zuzida_rtc.ping", {}, "ping-2")).value("id"), "ping-2");
}

TEST_F(VoiceGatewayFixture, StalledOrRefusedConnectionsFailEachInItsOwnWayAndRecover)
{
    struct Case {
        const char* name;
        // A pointer to the VoiceGateway setter that switches this mode on or off, called as
        // (gateway.*c.mode)(flag).
        void (VoiceGateway::*mode)(bool);
        // How the client's socket hears of it: its connection timeout (a reconnect asked for), or an error.
        bool timesOut;
    };
    const Case cases[] = {
        {"stalled", &VoiceGateway::setStalled, true},
        {"refusing", &VoiceGateway::setRefusing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A connection made before goes on.
        RawClient earlier(gateway.url());
        ASSERT_TRUE(earlier.waitConnected());
        (gateway.*c.mode)(true);

        const auto socket = halyard::Socket::create();
        const auto delegate = std::make_shared<Delegate>();
        socket->setDelegate(delegate);
        // A 0.5 s connection timeout, so the stalled case gives up well within the 800 ms wait
        // below.
        socket->setConnectionTimeout(0.5);
        socket->connect(gateway.url());
        if (c.timesOut) {
            // Stalled: after the timeout the socket is still not connected and reports no error.
            QTest::qWait(800);
            EXPECT_FALSE(delegate->connected);
            EXPECT_FALSE(delegate->failed) << "a timeout, not an error";
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&delegate]() { return delegate->failed; }, 5000));
        }
        EXPECT_EQ(earlier.request(call("zuzida_rtc.ping", {}, "still-1")).value("id"), "still-1");

        (gateway.*c.mode)(false);
        // With the mode off and the timeout back at 5 s, the same socket must connect again.
        socket->setConnectionTimeout(5.0);
        socket->connect(gateway.url());
        EXPECT_TRUE(QTest::qWaitFor([&delegate]() { return delegate->connected; }, 5000));
        socket->disconnect(false);
    }
}

// The gateway reads each request line as a strict HTTP server does: a target that is not an absolute
// path is refused with 400 before any WebSocket handshake; a sound one goes on to the handshake, also
// when the line arrives in pieces.
TEST_F(VoiceGatewayFixture, ARequestTargetThatIsNotAnAbsolutePathIsRefusedWith400)
{
    struct Case {
        const char* name;
        QList<QByteArray> pieces; // the request line, as written
        QByteArray status; // the first line of the gateway's answer
    };
    // The rest of a WebSocket handshake; its leading CRLF ends whatever request line the case
    // wrote.
    const QByteArray upgrade
        = "\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    const Case cases[] = {
        {"an empty path before the query", {"GET ?voice_sdk_id=sdk-1 HTTP/1.1"}, "HTTP/1.1 400 Bad Request"},
        {"an absolute URL", {"GET ws://127.0.0.1/ HTTP/1.1"}, "HTTP/1.1 400 Bad Request"},
        {"no target", {"GET  HTTP/1.1"}, "HTTP/1.1 400 Bad Request"},
        {"the root", {"GET / HTTP/1.1"}, "HTTP/1.1 101 Switching Protocols"},
        {"the root with the query", {"GET /?voice_sdk_id=sdk-1 HTTP/1.1"},
            "HTTP/1.1 101 Switching Protocols"},
        {"a line in pieces", {"GE", "T /?voice_sdk_id=sd", "k-2 HTTP/1.1"},
            "HTTP/1.1 101 Switching Protocols"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, gateway.url().port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        // Each piece is flushed and followed by 50 ms so that the gateway receives a split line
        // over several reads.
        for (const QByteArray& piece : c.pieces) {
            socket.write(piece);
            socket.flush();
            QTest::qWait(50);
        }
        socket.write(upgrade);
        // Only the first line of the answer, its status line, is compared.
        ASSERT_TRUE(QTest::qWaitFor([&socket]() { return socket.canReadLine(); }, 5000));
        EXPECT_EQ(socket.readLine().trimmed(), c.status);
    }
    // Refused lines are recorded exactly as sent, and accepted targets in order, with the split
    // line joined back together.
    EXPECT_EQ(gateway.refusedRequestLines(),
        (QStringList {"GET ?voice_sdk_id=sdk-1 HTTP/1.1", "GET ws://127.0.0.1/ HTTP/1.1", "GET  HTTP/1.1"}));
    EXPECT_EQ(gateway.requestTargets(), (QStringList {"/", "/?voice_sdk_id=sdk-1", "/?voice_sdk_id=sdk-2"}));

    // Qt's own client sends a URL with a query and no path as "GET ?…": refused. With "/" it connects.
    QUrl url = gateway.url();
    url.setQuery(QStringLiteral("voice_sdk_id=sdk-3"));
    RawClient pathless(url);
    // The refused handshake happens asynchronously, so the test waits for a fourth refused line
    // before reading it.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return gateway.refusedRequestLines().size() == 4; }, 5000));
    EXPECT_EQ(gateway.refusedRequestLines().last(), "GET ?voice_sdk_id=sdk-3 HTTP/1.1");
    url.setPath(QStringLiteral("/"));
    RawClient rooted(url);
    EXPECT_TRUE(rooted.waitConnected());
    EXPECT_EQ(gateway.requestTargets().last(), "/?voice_sdk_id=sdk-3");
}

// After dropConnections the client's socket hears of the loss and no longer reports itself
// connected.
TEST_F(VoiceGatewayFixture, DroppedClientsLoseTheirConnectionAtOnce)
{
    const auto socket = halyard::Socket::create();
    const auto delegate = std::make_shared<Delegate>();
    socket->setDelegate(delegate);
    socket->connect(gateway.url());
    ASSERT_TRUE(QTest::qWaitFor([&delegate]() { return delegate->connected; }, 5000));
    gateway.dropConnections();
    EXPECT_TRUE(QTest::qWaitFor([&delegate]() { return !delegate->connected; }, 5000));
    EXPECT_FALSE(socket->isConnected());
}

TEST_F(VoiceGatewayFixture, TheConsoleMakesTheGatewayFailForAWhile)
{
    GatewayConsole console(gateway);
    const QString usage = GatewayConsole::usage();
    const struct {
        const char* line;
        QString answer;
    } lines[] = {
        {"", ""},
        {"dance", usage},
        {"stall", usage},
        {"drop 3", usage},
        {"vanish 3", usage},
        {"pause", usage},
        {"pause 3 4", usage},
        {"silent ten", "gateway: seconds from 1 to 3600"},
        {"refuse 0", "gateway: seconds from 1 to 3600"},
        {"refuse 3601", "gateway: seconds from 1 to 3600"},
        {"pause 0", "gateway: seconds from 1 to 3600"},
        {"pause six", "gateway: seconds from 1 to 3600"},
        {"pause 6", "gateway: the far end of 0 call(s) pauses its media for 6 s"},
    };
    for (const auto& line : lines)
        EXPECT_EQ(console.run(line.line), line.answer) << line.line;
    // None of the refused lines may have switched a mode on.
    EXPECT_FALSE(gateway.isSilent()) << "nothing taken from a refused line";

    RawClient client(gateway.url());
    ASSERT_TRUE(client.waitConnected());
    // Spaces around and between the words are tolerated.
    EXPECT_EQ(console.run("  silent   1 "), "gateway: silent for 1 s");
    // A 300 ms wait suffices to see no answer while silent.
    EXPECT_TRUE(client.request(call("zuzida_rtc.ping", {}, "ping-1"), 300).isEmpty());
    // The silence ends by itself.
    EXPECT_TRUE(QTest::qWaitFor([this]() { return !gateway.isSilent(); }, 3000));
    EXPECT_EQ(client.request(call("zuzida_rtc.ping", {}, "ping-2")).value("id"), "ping-2");
}

// A call outlives the connection it was made on: the next login of its SIP user gets an ATTACH with a
// fresh offer under the call's own ids; a call that nobody logs in for within the window ends.
TEST_F(VoiceGatewayFixture, ACallOfALostConnectionIsOfferedToItsUsersNextLoginOrEnds)
{
    // A 400 ms window for a lost call's SIP user to log in again; the waits of 100 ms and 200 ms
    // below stay inside it.
    gateway.setReattachWindow(400);
    struct Line {
        // Each Line owns a fresh socket and delegate, so every login runs on a connection of its
        // own.
        std::shared_ptr<halyard::Socket> socket = halyard::Socket::create();
        std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
        // The first request of `method` the gateway sent; empty until one came.
        QJsonObject request(const QString& method) const
        {
            // Scans the messages in arrival order and returns the params of the first request with
            // that method; text that is not JSON parses to an empty object and is skipped.
            for (const QString& text : delegate->messages) {
                const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
                if (frame.value("method") == method)
                    return frame.value("params").toObject();
            }
            return {};
        }
    };
    // An ASSERT failing inside this lambda returns only from the lambda, so the test goes on after
    // it.
    const auto logIn = [this](Line& line, const QString& sipUser) {
        line.socket->setDelegate(line.delegate);
        line.socket->connect(gateway.url());
        ASSERT_TRUE(QTest::qWaitFor([&line]() { return line.delegate->connected; }, 5000));
        // Each login uses a fresh token for the given SIP user and the session id "s".
        ASSERT_TRUE(line.socket->sendMessage(tokenLogin(tokens.issue(sipUser, 3600), "s").encode()));
        ASSERT_TRUE(QTest::qWaitFor([&line]() { return !line.delegate->messages.isEmpty(); }, 5000));
    };

    Line first;
    logIn(first, "1001");
    // callApp gives the new call's id, and the logged-in client of user 1001 is sent an invite for
    // it.
    const std::optional<QString> callId = gateway.callApp("Reception", "200");
    ASSERT_TRUE(callId);
    ASSERT_TRUE(QTest::qWaitFor([&first]() { return !first.request("zuzida_rtc.invite").isEmpty(); }, 5000));
    const QJsonObject invite = first.request("zuzida_rtc.invite");
    first.socket->disconnect(false);
    QTest::qWait(100);
    // 100 ms after its connection is lost, the call is still kept.
    EXPECT_EQ(gateway.callIds(), QStringList {*callId}) << "the call waits";

    Line other;
    // User 1002 logs in before 1001 returns, to show that an ATTACH goes only to the call's own
    // user.
    logIn(other, "1002");
    Line again;
    logIn(again, "1001");
    ASSERT_TRUE(QTest::qWaitFor([&again]() { return !again.request("zuzida_rtc.attach").isEmpty(); }, 5000));
    const QJsonObject attach = again.request("zuzida_rtc.attach");
    EXPECT_EQ(attach.value("callID"), *callId);
    EXPECT_TRUE(attach.value("sdp").toString().contains("a=candidate:"));
    // The attach offer is fresh, while the caller and session ids below must equal the invite's.
    EXPECT_NE(attach.value("sdp"), invite.value("sdp")) << "a fresh offer";
    for (const char* key : {"caller_id_name", "caller_id_number", "zuzida_session_id", "zuzida_leg_id"})
        EXPECT_EQ(attach.value(key), invite.value(key)) << key;
    EXPECT_TRUE(other.request("zuzida_rtc.attach").isEmpty()) << "another user's login gets nothing";

    // Lost again, and no one comes back in time.
    again.socket->disconnect(false);
    // 200 ms is within the 400 ms window, so the call is still kept; within the next 2 s it must
    // end.
    QTest::qWait(200);
    EXPECT_EQ(gateway.callIds(), QStringList {*callId});
    EXPECT_TRUE(QTest::qWaitFor([this]() { return gateway.callIds().isEmpty(); }, 2000));
    other.socket->disconnect(false);
}
