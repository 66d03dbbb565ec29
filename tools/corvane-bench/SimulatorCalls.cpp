/*
 * Times calls through an in-process VoiceGateway. The gateway issues tokens from a VoiceTokenBook,
 * and a TxClient is made on the engine and registered with a token from that same book. Each call
 * is then timed from newCall until the StateWatch delegate has seen its id go ACTIVE. The code
 * waits for DONE before the next call starts. Any failure before registration gives an empty list.
 */
#include "SimulatorCalls.h"

#include "EventLoop.h"

#include "VoiceGateway.h"
#include "VoiceTokenBook.h"

#include <Halyard/call/Call.h>
#include <Halyard/call/NetworkMonitor.h>
#include <Halyard/client/TxClient.h>
#include <Halyard/client/TxClientDelegate.h>
#include <Halyard/gst/GstPeerConnectionFactory.h>
#include <Halyard/time/TimerFactory.h>

#include <QElapsedTimer>

using namespace halyard;

namespace {

// What the bench needs to hear of the client: which calls are ACTIVE and which are over.
class StateWatch final : public TxClientDelegate {
public:
    void socketConnected() override { }
    void socketClosed() override { }
    void clientFailed(const TxError&) override { }
    void clientReady() override { }
    void pushDisabled(bool, const QString&) override { }
    void sessionUpdated(const QString&) override { }
    void callStateChanged(const CallState& state, const QUuid& callId) override
    {
        // Ids are only appended, and the loop below looks each one up with contains().
        if (state == CallState::ACTIVE())
            active.append(callId);
        if (state == CallState::DONE())
            done.append(callId);
    }
    void incomingCall(const std::shared_ptr<Call>&) override { }
    void callEndedRemotely(const QUuid&, const std::optional<CallTerminationReason>&) override { }
    void pushCall(const std::shared_ptr<Call>&) override { }

    QList<QUuid> active;
    QList<QUuid> done;
};

// Network readings that never come: the client counts the network as there.
class NoNetworkChanges final : public NetworkMonitor::PathSource {
public:
    // The callback is dropped and never called, so no network change ever reaches the client.
    void start(std::function<void(const NetworkMonitor::Path&)>) override { }
    void cancel() override { }
};

} // namespace

QList<double> dialToActiveThroughSimulator(int calls)
{
    VoiceTokenBook tokens;
    VoiceGateway gateway(tokens);
    // Port 0 lets the gateway take any free port, which gateway.url() then reports.
    if (!gateway.listen(0))
        return {};
    // The far end's ringMs is set to 0, so its ring delay adds nothing to the dial-to-active time.
    gateway.farEnd().ringMs = 0;
    GstEngineOptions options;
    options.audioInput = GstEngineOptions::AudioInput::TestTone;
    options.audioOutput = GstEngineOptions::AudioOutput::Discard;
    options.loopbackOnly = true;
    TxClient::Environment environment;
    environment.media.engine = std::make_shared<GstPeerConnectionFactory>(options);
    environment.media.toneOutput = AudioPlayer::Output::Discard;
    environment.networkMonitor = std::make_shared<NetworkMonitor>(std::make_unique<NoNetworkChanges>(),
        QUrl(QStringLiteral("http://127.0.0.1:9/")), TimerFactory::system());
    const std::shared_ptr<TxClient> client = TxClient::create(environment);
    const auto watch = std::make_shared<StateWatch>();
    client->setDelegate(watch);
    TxConfigSettings settings;
    settings.logLevel = LogLevel::none;
    // The token comes from the same book the gateway was made with, which is what lets this client
    // register.
    client->connect(TxConfig::withToken(tokens.issue(QStringLiteral("1001"), 3600), settings),
        TxServerConfiguration(gateway.url(), QList<IceServer> {}));
    // Gives up, with an empty list, when the client has not registered within 5 s.
    if (!runUntil([&client]() { return client->isRegistered(); }, 5000))
        return {};

    QList<double> dialToActive;
    for (int i = 0; i < calls; ++i) {
        // A fresh id for each call, so ACTIVE and DONE entries left by earlier calls never match
        // this one.
        const QUuid callId = QUuid::createUuid();
        QElapsedTimer clock;
        clock.start();
        const std::shared_ptr<Call> call = client->newCall(QStringLiteral("Bench"), QStringLiteral("1001"),
            QStringLiteral("201"), callId, std::nullopt, {},
            QList<TxCodecCapability> {
                {QStringLiteral("audio/G722"), 8000}, {QStringLiteral("audio/PCMU"), 8000}});
        client->enableAudioSession();
        // Only calls that went ACTIVE within 5 s add a time, so the list can be shorter than
        // `calls`.
        if (runUntil([&watch, &callId]() { return watch->active.contains(callId); }, 5000))
            dialToActive.append(double(clock.nsecsElapsed()) / 1e6);
        call->hangup();
        // Waits for DONE, or for 5 s, so the next call does not overlap this one.
        runUntil([&watch, &callId]() { return watch->done.contains(callId); }, 5000);
    }
    client->disconnect();
    // The event loop runs for 200 ms after the disconnect, before the client and gateway are
    // destroyed at the end of the scope.
    runFor(200);
    return dialToActive;
}
