#pragma once

// Real calls: the voice client on the real engine (a tone for a microphone, a silent speaker, 127.0.0.1
// only) against the simulator's gateway and its far end, in real time.

#include "AudioProbes.h"
#include "EngineTestPeer.h"
#include "LoggedMessages.h"
#include "ManualTimerFactory.h"
#include "ScriptedNetworkPath.h"
#include "TxClientFixture.h"

#include <Halyard/call/Peer.h>
#include <Halyard/diagnostics/CallReportUploader.h>
#include <Halyard/gst/GstPeerConnectionFactory.h>
#include <Halyard/gst/GstPipelineAccess.h>
#include <Halyard/rtc/RTCPeerConnection.h>
#include <Halyard/time/TimerFactory.h>

#include <QTest>

namespace halyard::test {

// The received audio level of a connection's inbound stream (0 to 1), or none yet.
std::optional<double> receivedLevel(RTCPeerConnection& connection);
// Its received packet count; -1 before there is an inbound stream.
qint64 receivedPackets(RTCPeerConnection& connection);
// Polls until the received level rises above (or, `rising` false, falls under) `level`.
bool waitForLevel(RTCPeerConnection& connection, double level, bool rising, int timeoutMs = 5000);

struct SimulatorCallFixture : ::testing::Test {
    void SetUp() override;

    // Connects with `settings` (logging everything to `capture`) and waits for "REGED".
    void registerClient(TxConfigSettings settings = {});
    // An outgoing call to `destination`, made as the app makes it (G.722 then PCMU).
    std::shared_ptr<Call> dial(const QString& destination = QStringLiteral("201"));
    // Waits until the delegate has heard `state` for `call`.
    bool waitForState(const std::shared_ptr<Call>& call, const CallState& state, int timeoutMs = 5000);
    // The gateway's requests of `method` from the client, waiting until there are `count`.
    QList<QJsonObject> requests(const QString& method, qsizetype count);
    std::shared_ptr<RTCPeerConnection> farEnd(const std::shared_ptr<Call>& call) const;
    static QString idOf(const std::shared_ptr<Call>& call);

    LogCapture capture;
    // Where the calls' reports go, when a configuration switches them on; set before SetUp (none: the
    // process's own uploader).
    std::shared_ptr<CallReportUploader> reportUploader;
    VoiceTokenBook tokens;
    VoiceGateway gateway {tokens};
    std::shared_ptr<GstPeerConnectionFactory> engine;
    std::shared_ptr<NetworkMonitor> monitor;
    std::shared_ptr<RecordingTxDelegate> delegate = std::make_shared<RecordingTxDelegate>();
    std::shared_ptr<TxClient> client;
    // Set before SetUp: the client's timers and clock run in this virtual time; the media, the gateway
    // and the sockets in real time.
    std::shared_ptr<ManualTimerFactory> timers;
    // Set before SetUp: the engine of the client's calls (a tone for a microphone, a silent speaker,
    // 127.0.0.1 only).
    GstEngineOptions engineOptions = SimulatorCallFixture::defaultEngineOptions();
    static GstEngineOptions defaultEngineOptions();
};

} // namespace halyard::test
