// The voice client's connection against the simulator's gateway: the login it sends, the registration
// checks in virtual time, the end of a connection by disconnect, by a close and by an error.
#include "TxClientFixture.h"

#include <QTcpServer>

using halyard::CallState;
using halyard::GatewayStates;
using halyard::TxConfig;

// Each case connects with a token configuration and checks the login the gateway recorded. Case
// one shows that a token wins over a user and password that are also set: only login_token goes.
// Case two shows that push settings change both the user variables and the User-Agent string.
TEST_F(TxClientFixture, TheLoginCarriesTheCredentialsAndTheClientsIdentity)
{
    // The configuration is held as a function, so it is built only when the loop calls it, inside
    // that case's trace scope.
    struct Case {
        const char* name;
        std::function<TxConfig()> config;
        QJsonObject expectedUserVariables;
        QString userAgent;
    };
    const Case cases[] = {
        {"token and credentials: only the token goes",
            [this]() {
                TxConfig config = tokenConfig();
                config.sipUser = "1001";
                config.password = "pw-not-sent";
                return config;
            },
            QJsonObject {{"push_notification_environment", "production"}}, "iOS-4.2.3"},
        {"push settings",
            [this]() {
                halyard::TxConfigSettings pushSettings = settings();
                pushSettings.pushWhenActive = true;
                pushSettings.pushEnvironment = halyard::PushEnvironment::debug;
                pushSettings.enableMissedCallNotifications = true;
                return TxConfig::withToken(
                    tokens.issue("1001", 3600), pushSettings, QStringLiteral("device-1"));
            },
            QJsonObject {{"push_device_token", "device-1"}, {"push_notification_provider", "ios"},
                {"push_when_active", "true"}, {"pn_late_fanout", "true"},
                {"push_notification_environment", "debug"}},
            "iOS-mpn-4.2.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Events from the previous case are dropped, so the exact event list compared below holds
        // only this connection's events.
        delegate->events.clear();
        const TxConfig config = c.config();
        connect(config);
        ASSERT_TRUE(waitForRequests("login", 1));
        // The gateway's most recent login is the one this case's connect produced.
        const QJsonObject login = gateway.requestsFromClients("login").last();
        const QJsonObject params = login["params"].toObject();
        EXPECT_EQ(params["login_token"], *config.token);
        // Neither credential key appears when a token is present, even though case one set both
        // sipUser and password.
        EXPECT_FALSE(params.contains("login"));
        EXPECT_FALSE(params.contains("passwd"));
        EXPECT_EQ(params["User-Agent"], c.userAgent);
        EXPECT_EQ(params["from_push"], false);
        EXPECT_EQ(params["loginParams"], QJsonObject({{"attach_call", "true"}}));
        EXPECT_EQ(params["userVariables"], c.expectedUserVariables);
        // The session id must already be lowercase. QUuid::fromString returns a null UUID for text
        // it cannot parse, so the second check rejects anything that is not a UUID.
        const QString sessionId = params["sessid"].toString();
        EXPECT_EQ(sessionId, sessionId.toLower());
        EXPECT_FALSE(QUuid::fromString(sessionId).isNull());

        EXPECT_TRUE(client->isRegistered());
        // Exactly three events arrive, in this order. The last one carries the same session id
        // that the login sent.
        EXPECT_EQ(delegate->events,
            (QStringList {"socketConnected", "clientReady", "sessionUpdated " + sessionId}));
        // The client must hold a voice SDK id, and its socket must hold both a call report id and
        // that same voice SDK id.
        EXPECT_TRUE(client->voiceSdkId());
        EXPECT_TRUE(client->socket()->callReportId());
        EXPECT_EQ(client->socket()->voiceSdkId(), client->voiceSdkId());
    }
}

// A credentials login with a wrong password. The gateway's refusal reaches the delegate as
// clientFailed, in the server error's "Message: …, code: …" form, and the client stays
// unregistered.
TEST_F(TxClientFixture, ALoginTheGatewayRefusesReachesTheAppAsAServerError)
{
    connect(TxConfig::withCredentials("1001", "wrong", settings()));
    const QJsonObject login = gateway.requestsFromClients("login").last();
    EXPECT_EQ(login["params"]["login"], "1001");
    EXPECT_EQ(login["params"]["passwd"], "wrong");
    // The credentials builder sets no token, so no login_token key is sent.
    EXPECT_FALSE(login["params"].toObject().contains("login_token"));
    EXPECT_EQ(delegate->events,
        (QStringList {"socketConnected", "clientFailed Message: Authentication Required, code: -32001"}));
    EXPECT_FALSE(client->isRegistered());
}

// Both configurations fail validation: one has an empty token, the other a user with an empty
// password. Each throw leaves the registered connection exactly as it was.
TEST_F(TxClientFixture, AnInvalidConfigurationThrowsAndChangesNothing)
{
    connectAndRegister();
    const std::shared_ptr<halyard::Socket> socket = client->socket();
    const std::optional<TxConfig> before = client->txConfig();
    EXPECT_THROW(
        client->connect(TxConfig::withToken("", settings()), serverConfiguration()), halyard::TxError);
    EXPECT_THROW(client->connect(TxConfig::withCredentials("1001", "", settings()), serverConfiguration()),
        halyard::TxError);
    // The shared_ptr compares equal, so the socket object was not replaced.
    EXPECT_EQ(client->socket(), socket);
    EXPECT_EQ(client->gatewayState(), GatewayStates::REGED);
    // The stored configuration still has the earlier token, not the empty one.
    EXPECT_EQ(client->txConfig()->token, before->token);
}

// The gateway answers every check with TRYING. The client probes twice, 3 s apart, and the third
// check gives up with clientFailed instead of probing again.
TEST_F(TxClientFixture, AnUnregisteredGatewayIsProbedTwiceAndTheThirdCheckFails)
{
    gateway.setRegistrationState("TRYING");
    connect(tokenConfig());
    EXPECT_EQ(client->gatewayState(), GatewayStates::TRYING);

    // Each answer arms a check 3 s later; the gateway answers every probe with TRYING again.
    for (int probe = 1; probe <= 2; ++probe) {
        SCOPED_TRACE(probe);
        // At 2.999 s the probe for this round must not have been sent yet, so the count is still
        // probe - 1. The last 0.001 s reaches exactly 3 s and sends it.
        timers->advance(2.999);
        QCoreApplication::processEvents();
        EXPECT_EQ(gateway.requestsFromClients("zuzida_rtc.gatewayState").size(), probe - 1);
        // The received count is taken before the tick. The second wait makes sure the probe's
        // answer came back, because that answer is what arms the next check.
        const qsizetype before = received.size();
        timers->advance(0.001);
        ASSERT_TRUE(waitForRequests("zuzida_rtc.gatewayState", probe));
        ASSERT_TRUE(QTest::qWaitFor([this, before]() { return received.size() > before; }, 5000));
    }
    EXPECT_TRUE(delegate->eventsStartingWith("clientFailed").isEmpty());
    // This is the third due check after the second answer. It sends no probe and fails with the
    // generic text and the log line below.
    timers->advance(3.0);
    EXPECT_EQ(delegate->eventsStartingWith("clientFailed"),
        QStringList {"clientFailed The operation couldn't be completed."});
    EXPECT_TRUE(capture.sink->contains("TxClient:: updateGatewayState() client not registered"));

    // Nothing further: no third probe, no further check.
    timers->advance(30.0);
    QCoreApplication::processEvents();
    // Only the two probes were ever sent, and no timer is left armed.
    EXPECT_EQ(gateway.requestsFromClients("zuzida_rtc.gatewayState").size(), 2);
    EXPECT_EQ(timers->pendingCount(), 0);
    EXPECT_TRUE(delegate->eventsStartingWith("clientReady").isEmpty());
}

// The first answer is TRYING. The gateway then flips to REGED, so the check 3 s later finds it
// registered, and clientReady fires exactly once.
TEST_F(TxClientFixture, RegistrationMakesTheClientReadyOnceAndAProbeFindingItRegisteredReportsAgain)
{
    gateway.setRegistrationState("TRYING");
    connect(tokenConfig());
    gateway.setRegistrationState("REGED");
    const qsizetype before = received.size();
    timers->advance(3.0);
    // Waits until the probe's answer has arrived before counting events.
    ASSERT_TRUE(QTest::qWaitFor([this, before]() { return received.size() > before; }, 5000));
    EXPECT_EQ(delegate->eventsStartingWith("clientReady").size(), 1);
    EXPECT_TRUE(client->isRegistered());

    // "REGED" again only logs, and a later state cannot take it back.
    client->updateGatewayState(GatewayStates::REGED);
    client->updateGatewayState(GatewayStates::UNREGED);
    EXPECT_EQ(delegate->eventsStartingWith("clientReady").size(), 1);
    EXPECT_EQ(client->gatewayState(), GatewayStates::REGED);
    // Once registered, no check timer stays armed.
    EXPECT_EQ(timers->pendingCount(), 0);
}

// Two unanswered incoming calls. Disconnect ends both as remote hangups, sends a bye for each,
// resets the gateway state to NOREG, and reports socketClosed last.
TEST_F(TxClientFixture, DisconnectHangsUpEveryCallAndReportsTheCloseTwice)
{
    connectAndRegister();
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    push(invite(first));
    push(invite(second));
    ASSERT_EQ(client->calls().size(), 2);
    const QString sessionId = *client->getSessionId();
    // Cleared here, so the counts below come only from disconnect.
    delegate->events.clear();

    client->disconnect();
    // The calls and the gateway state are checked straight after disconnect with no wait, so both
    // change synchronously.
    EXPECT_TRUE(client->calls().isEmpty());
    EXPECT_EQ(client->gatewayState(), GatewayStates::NOREG);
    EXPECT_EQ(delegate->eventsStartingWith("callEndedRemotely").size(), 2);
    EXPECT_EQ(delegate->events.last(), "socketClosed");
    // The byes reach the gateway asynchronously, so the test waits for both before reading their
    // cause.
    ASSERT_TRUE(waitForRequests("zuzida_rtc.bye", 2));
    for (const QJsonObject& bye : gateway.requestsFromClients("zuzida_rtc.bye"))
        EXPECT_EQ(bye["params"]["cause"], "USER_BUSY") << "neither call was answered";

    // The close is reported by disconnect and again by the socket's closing event, which also drops
    // the socket and takes a new session id.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !client->socket(); }, 5000));
    EXPECT_EQ(delegate->eventsStartingWith("socketClosed").size(), 2);
    EXPECT_NE(client->getSessionId(), sessionId);
}

// Port 0 asks the OS for a free port. Closing the server right away leaves that port with no
// listener, so the client's connection attempt fails.
TEST_F(TxClientFixture, ASocketErrorDropsTheSocketAndTakesANewSessionId)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();

    // A session id exists before any connect, so there is one to compare against after the
    // failure.
    const QString sessionId = *client->getSessionId();
    client->connect(tokenConfig(),
        halyard::TxServerConfiguration(
            QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)), QList<halyard::IceServer> {}));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !delegate->events.isEmpty(); }, 5000));
    // socketClosed is the only event; socketConnected never comes.
    EXPECT_EQ(delegate->events, QStringList {"socketClosed"});
    EXPECT_FALSE(client->socket());
    EXPECT_FALSE(client->isConnected());
    EXPECT_NE(client->getSessionId(), sessionId);
    EXPECT_TRUE(capture.sink->contains("TxClient:: SocketDelegate onSocketError()"));
}

// The path monitor runs as long as the client exists. A delivered path update is logged as Wi-Fi,
// and destroying the client stops the monitor.
TEST_F(TxClientFixture, TheNetworkMonitorStartsWithTheClientAndStopsWithIt)
{
    EXPECT_TRUE(path->isRunning());
    path->deliver({true, true, false});
    EXPECT_TRUE(loggedMessages(*capture.sink).contains("Connected to Wi-Fi"));
    client.reset();
    EXPECT_FALSE(path->isRunning());
}
