#pragma once

// The voice client against the simulator's gateway on loopback, with the scriptable engine, scripted
// network readings and virtual time for the client's own timers.

#include "FakeRTCEngine.h"
#include "LoggedMessages.h"
#include "ManualTimerFactory.h"
#include "ScriptedNetworkPath.h"

#include "VoiceGateway.h"
#include "VoiceTokenBook.h"

#include <Halyard/call/Call.h>
#include <Halyard/call/NotificationCenter.h>
#include <Halyard/client/TxClient.h>
#include <Halyard/client/TxClientDelegate.h>
#include <Halyard/signalling/Socket.h>

#include <QJsonDocument>
#include <QTest>
#include <gtest/gtest.h>

// Every report of the client, one line each, in order: "socketConnected", "callStateChanged NEW <id>",
// "clientFailed <message>", ... Calls offered to it are kept.
class RecordingTxDelegate : public halyard::TxClientDelegate {
public:
    void socketConnected() override { events.append(QStringLiteral("socketConnected")); }
    void socketClosed() override { events.append(QStringLiteral("socketClosed")); }
    void clientFailed(const halyard::TxError& error) override
    {
        events.append(QStringLiteral("clientFailed ") + error.message());
    }
    void clientReady() override
    {
        events.append(QStringLiteral("clientReady"));
        if (onReady)
            onReady();
    }
    void pushDisabled(bool success, const QString& message) override
    {
        events.append(QStringLiteral("pushDisabled %1 %2").arg(success).arg(message));
    }
    void sessionUpdated(const QString& sessionId) override
    {
        events.append(QStringLiteral("sessionUpdated ") + sessionId);
    }
    void callStateChanged(const halyard::CallState& state, const QUuid& callId) override
    {
        events.append(QStringLiteral("callStateChanged %1 %2").arg(state.name(), idText(callId)));
    }
    void incomingCall(const std::shared_ptr<halyard::Call>& call) override
    {
        events.append(QStringLiteral("incomingCall ") + idText(call->callInfo()->callId));
        offered.append(call);
    }
    void callEndedRemotely(
        const QUuid& callId, const std::optional<halyard::CallTerminationReason>& reason) override
    {
        events.append(
            QStringLiteral("callEndedRemotely %1 %2")
                .arg(idText(callId), reason && reason->cause ? *reason->cause : QStringLiteral("-")));
        endReasons.append(reason);
    }
    void pushCall(const std::shared_ptr<halyard::Call>& call) override
    {
        events.append(QStringLiteral("pushCall ") + idText(call->callInfo()->callId));
    }

    static QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toLower(); }
    // The events that begin with `prefix`.
    QStringList eventsStartingWith(const QString& prefix) const
    {
        QStringList matching;
        for (const QString& event : events) {
            if (event.startsWith(prefix))
                matching.append(event);
        }
        return matching;
    }

    QStringList events;
    QList<std::shared_ptr<halyard::Call>> offered;
    // The reasons of callEndedRemotely, in order.
    QList<std::optional<halyard::CallTerminationReason>> endReasons;
    std::function<void()> onReady;
};

struct TxClientFixture : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(gateway.listen(0));
        makeClient();
        QObject::connect(&halyard::NotificationCenter::defaultCenter(),
            &halyard::NotificationCenter::notified, &context,
            [this](const QString& name, const QVariantMap& userInfo) {
                if (name == QLatin1String(halyard::kWebSocketMessageReceivedNotification))
                    received.append(userInfo.value(QStringLiteral("message")).toString());
            });
    }

    // A new client on its own engine, virtual clock and scripted network readings.
    void makeClient()
    {
        halyard::TxClient::Environment environment;
        environment.media.engine = engine;
        environment.media.timers = timers;
        environment.media.clock = timers;
        environment.media.toneOutput = halyard::AudioPlayer::Output::Discard;
        auto source = std::make_unique<ScriptedNetworkPath>();
        path = source.get();
        monitor = std::make_shared<halyard::NetworkMonitor>(
            std::move(source), QUrl(QStringLiteral("http://127.0.0.1:9/")), timers);
        environment.networkMonitor = monitor;
        // The built-in servers are the simulator's, where a push connects.
        environment.servers = halyard::InternalConfig {gateway.url(), gateway.url(), {}, {}};
        client = halyard::TxClient::create(environment);
        client->setDelegate(delegate);
    }

    // Settings that keep the library's log lines in this test's capture.
    halyard::TxConfigSettings settings() const
    {
        halyard::TxConfigSettings settings;
        settings.logLevel = halyard::LogLevel::all;
        settings.customLogger = capture.sink;
        return settings;
    }
    halyard::TxConfig tokenConfig()
    {
        return halyard::TxConfig::withToken(tokens.issue("1001", 3600), settings());
    }
    halyard::TxServerConfiguration serverConfiguration() const
    {
        return halyard::TxServerConfiguration(gateway.url(), QList<halyard::IceServer> {});
    }

    // Connects with `config` and waits until the client has the gateway's answer to its login.
    void connect(const halyard::TxConfig& config)
    {
        const qsizetype before = received.size();
        client->connect(config, serverConfiguration());
        ASSERT_TRUE(QTest::qWaitFor([this, before]() { return received.size() > before; }, 5000));
    }
    void connectAndRegister()
    {
        connect(tokenConfig());
        ASSERT_TRUE(QTest::qWaitFor([this]() { return client->isRegistered(); }, 5000));
    }

    // Waits until the gateway has received `count` requests of `method`.
    bool waitForRequests(const QString& method, qsizetype count)
    {
        return QTest::qWaitFor(
            [this, &method, count]() { return gateway.requestsFromClients(method).size() >= count; }, 5000);
    }
    // Sends `frame` to the client and waits until it has been received.
    void push(const QJsonObject& frame)
    {
        ASSERT_TRUE(gateway.sendToClient(frame));
        const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
        ASSERT_TRUE(QTest::qWaitFor([this, &text]() { return received.contains(text); }, 5000));
    }
    // Hands `frame` to the client as if the socket had received it.
    void receive(const QJsonObject& frame)
    {
        client->onMessageReceived(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }

    static QJsonObject invite(const QUuid& callId, const QJsonObject& extra = {})
    {
        QJsonObject params {{"callID", RecordingTxDelegate::idText(callId)},
            {"sdp", halyard::test::kAudioOffer}, {"caller_id_name", "Reception"},
            {"caller_id_number", "200"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            params.insert(it.key(), it.value());
        return VoiceGateway::request(QStringLiteral("zuzida_rtc.invite"), params);
    }

    LogCapture capture;
    VoiceTokenBook tokens;
    VoiceGateway gateway {tokens};
    std::shared_ptr<halyard::test::FakePeerConnectionFactory> engine
        = std::make_shared<halyard::test::FakePeerConnectionFactory>();
    std::shared_ptr<ManualTimerFactory> timers = std::make_shared<ManualTimerFactory>();
    std::shared_ptr<halyard::NetworkMonitor> monitor;
    // Owned by the monitor.
    ScriptedNetworkPath* path = nullptr;
    std::shared_ptr<RecordingTxDelegate> delegate = std::make_shared<RecordingTxDelegate>();
    std::shared_ptr<halyard::TxClient> client;
    // The texts the client has received, from the process's notification.
    QStringList received;
    QObject context;
};
