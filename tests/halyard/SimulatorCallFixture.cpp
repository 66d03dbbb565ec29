/*
 * Supports real-time call tests. Free functions read a connection's inbound-rtp statistics. The
 * fixture wires a real media engine, a scripted network monitor and an optional manual clock into
 * a client that talks to the simulator's gateway. The client only exists after SetUp, and the wait
 * helpers poll the recording delegate and the gateway's request log.
 */
#include "SimulatorCallFixture.h"

#include <Halyard/rtc/RTCStatisticsReport.h>

namespace halyard::test {

namespace {

std::optional<RTCStatistics> inbound(RTCPeerConnection& connection)
{
    // The report is shared with the handler, so a report that arrives after the 3 s wait has given
    // up still has somewhere to go.
    auto report = std::make_shared<std::optional<RTCStatisticsReport>>();
    connection.statisticsWithCompletionHandler(
        [report](RTCStatisticsReport received) { *report = std::move(received); });
    if (!QTest::qWaitFor([report] { return report->has_value(); }, 3000))
        return std::nullopt;
    // Only the first inbound-rtp entry is used.
    for (const RTCStatistics& entry : (*report)->statistics) {
        if (entry.type == QLatin1String("inbound-rtp"))
            return entry;
    }
    return std::nullopt;
}

} // namespace

std::optional<double> receivedLevel(RTCPeerConnection& connection)
{
    const std::optional<RTCStatistics> entry = inbound(connection);
    if (!entry || !entry->values.contains(QStringLiteral("audioLevel")))
        return std::nullopt;
    return entry->values.value(QStringLiteral("audioLevel")).toDouble();
}

qint64 receivedPackets(RTCPeerConnection& connection)
{
    const std::optional<RTCStatistics> entry = inbound(connection);
    // Returns -1 when there is no inbound entry, including when no report came within 3 s.
    return entry ? entry->values.value(QStringLiteral("packetsReceived")).toLongLong() : -1;
}

bool waitForLevel(RTCPeerConnection& connection, double level, bool rising, int timeoutMs)
{
    return QTest::qWaitFor(
        [&connection, level, rising] {
            const std::optional<double> current = receivedLevel(connection);
            // The comparison is strict, and a missing level just keeps polling. Each poll can
            // itself wait up to 3 s for a report.
            return current && (rising ? *current > level : *current < level);
        },
        timeoutMs);
}

GstEngineOptions SimulatorCallFixture::defaultEngineOptions()
{
    GstEngineOptions options;
    options.audioInput = GstEngineOptions::AudioInput::TestTone;
    options.audioOutput = GstEngineOptions::AudioOutput::Discard;
    options.loopbackOnly = true;
    return options;
}

void SimulatorCallFixture::SetUp()
{
    // Port 0 lets the gateway take any free port, which registerClient later reads through
    // gateway.url().
    ASSERT_TRUE(gateway.listen(0));
    gateway.farEnd().ringMs = 100;
    // The engine is built from engineOptions here, so a test must change those options before
    // SetUp.
    engine = std::make_shared<GstPeerConnectionFactory>(engineOptions);
    TxClient::Environment environment;
    environment.media.engine = engine;
    environment.media.toneOutput = AudioPlayer::Output::Discard;
    environment.media.reportUploader = reportUploader;
    // One manual timer factory serves as both the timers and the clock. Without it, the
    // environment keeps its own.
    if (timers) {
        environment.media.timers = timers;
        environment.media.clock = timers;
    }
    monitor = std::make_shared<NetworkMonitor>(std::make_unique<ScriptedNetworkPath>(),
        QUrl(QStringLiteral("http://127.0.0.1:9/")), TimerFactory::system());
    environment.networkMonitor = monitor;
    client = TxClient::create(environment);
    client->setDelegate(delegate);
}

void SimulatorCallFixture::registerClient(TxConfigSettings settings)
{
    // Overrides whatever log level and logger the caller's settings held.
    settings.logLevel = LogLevel::all;
    settings.customLogger = capture.sink;
    client->connect(TxConfig::withToken(tokens.issue("1001", 3600), settings),
        TxServerConfiguration(gateway.url(), QList<IceServer> {}));
    // A failed ASSERT here returns only from this helper. The test goes on unless it checks for a
    // fatal failure.
    ASSERT_TRUE(QTest::qWaitFor([this] { return client->isRegistered(); }, 5000));
}

std::shared_ptr<Call> SimulatorCallFixture::dial(const QString& destination)
{
    return client->newCall(QStringLiteral("Desk"), QStringLiteral("1001"), destination, QUuid::createUuid(),
        std::nullopt, {},
        QList<TxCodecCapability> {
            {QStringLiteral("audio/G722"), 8000}, {QStringLiteral("audio/PCMU"), 8000}});
}

bool SimulatorCallFixture::waitForState(
    const std::shared_ptr<Call>& call, const CallState& state, int timeoutMs)
{
    // Must match the delegate's event text exactly, including idOf's form of the call id.
    const QString event = QStringLiteral("callStateChanged %1 %2").arg(state.name(), idOf(call));
    return QTest::qWaitFor([this, &event] { return delegate->events.contains(event); }, timeoutMs);
}

QList<QJsonObject> SimulatorCallFixture::requests(const QString& method, qsizetype count)
{
    (void)QTest::qWaitFor(
        [this, &method, count] { return gateway.requestsFromClients(method).size() >= count; }, 5000);
    return gateway.requestsFromClients(method);
}

std::shared_ptr<RTCPeerConnection> SimulatorCallFixture::farEnd(const std::shared_ptr<Call>& call) const
{
    // The gateway keys far ends by the call id's braceless text.
    return gateway.farEndConnection(call->signalingCallId().toString(QUuid::WithoutBraces));
}

QString SimulatorCallFixture::idOf(const std::shared_ptr<Call>& call)
{
    return RecordingTxDelegate::idText(call->callInfo()->callId);
}

} // namespace halyard::test
