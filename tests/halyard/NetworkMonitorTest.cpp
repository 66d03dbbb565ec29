// The network monitor on scripted path readings, with its reachability probe answered by the
// simulator's PBX on loopback and its time limit in virtual time.
#include "ManualTimerFactory.h"
#include "ScriptedNetworkPath.h"

#include "PbxServer.h"
#include "VoiceTokenBook.h"
#include "support/Compressed.h"
#include "support/StreamingServer.h"

#include <Halyard/call/NetworkMonitor.h>

#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

using halyard::NetworkMonitor;
using State = NetworkMonitor::NetworkState;

namespace {

// kWired sets only the first flag, which is the case the monitor settles by probing. kNoPath
// clears all three flags.
const NetworkMonitor::Path kWifi {true, true, false};
const NetworkMonitor::Path kCellular {true, false, true};
const NetworkMonitor::Path kWifiAndCellular {true, true, true};
const NetworkMonitor::Path kWired {true, false, false};
const NetworkMonitor::Path kNoPath {false, false, false};

// A PBX on loopback answers the probe, and virtual timers drive the probe's time limit. Every
// state the monitor reports is appended to reported in order.
struct NetworkMonitorFixture : ::testing::Test {
    // Port 0 lets the system pick a free port; pbx.url() then names it.
    void SetUp() override { ASSERT_TRUE(pbx.listen(0)); }

    // Each call replaces the previous monitor, so a loop can build a new one per case. path points
    // into the source that the new monitor now owns, so it is valid only while that monitor lives.
    NetworkMonitor& monitor(const QUrl& probe)
    {
        auto source = std::make_unique<ScriptedNetworkPath>();
        path = source.get();
        m_monitor = std::make_unique<NetworkMonitor>(std::move(source), probe, timers);
        // The callback is set before start(), so any report made from the first reading is
        // captured.
        m_monitor->onNetworkStateChange = [this](State state) { reported.append(state); };
        m_monitor->start();
        return *m_monitor;
    }
    // Spins the event loop for up to 5 s of real time, because probe replies come over real
    // sockets even though the timers are virtual.
    bool waitForReports(qsizetype count)
    {
        return QTest::qWaitFor([this, count]() { return reported.size() >= count; }, 5000);
    }

    VoiceTokenBook tokens;
    PbxServer pbx {tokens};
    std::shared_ptr<ManualTimerFactory> timers = std::make_shared<ManualTimerFactory>();
    ScriptedNetworkPath* path = nullptr;
    QList<State> reported;

private:
    // Replacing this destroys the old monitor together with its scripted path source.
    std::unique_ptr<NetworkMonitor> m_monitor;
};

} // namespace

TEST_F(NetworkMonitorFixture, WifiAndCellularAreReportedOnceEachChange)
{
    NetworkMonitor& watcher = monitor(pbx.url());
    EXPECT_EQ(watcher.currentState(), State::noConnection);
    path->deliver(kNoPath);
    EXPECT_TRUE(reported.isEmpty()) << "the first state is no connection already";

    // Six readings give three reports: a repeated Wi-Fi reading, Wi-Fi with cellular (still wifi)
    // and a repeated no-path reading add nothing.
    path->deliver(kWifi);
    path->deliver(kWifi);
    path->deliver(kWifiAndCellular);
    path->deliver(kCellular);
    path->deliver(kNoPath);
    path->deliver(kNoPath);
    EXPECT_EQ(reported, (QList<State> {State::wifi, State::cellular, State::noConnection}))
        << "Wi-Fi wins over cellular, and an unchanged state is not reported";
    EXPECT_EQ(watcher.currentState(), State::noConnection);
}

TEST_F(NetworkMonitorFixture, AWiredPathCountsOnlyWhenTheProbeAnswers200)
{
    struct Case {
        int status;
        QByteArray body;
    };
    // 204 and a redirect answer too, but only 200 counts.
    const Case failures[] = {{500, {}}, {204, {}}, {302, {}}};
    for (const Case& failure : failures) {
        SCOPED_TRACE(failure.status);
        // The fixture's list persists across loop passes, so each case clears it before building
        // its own monitor.
        reported.clear();
        monitor(pbx.url());
        // A first wired reading probes the healthy PBX, which answers 200, so the state becomes
        // vpn.
        path->deliver(kWired);
        ASSERT_TRUE(waitForReports(1));
        EXPECT_EQ(reported, QList<State> {State::vpn});

        // Arms GET / on the PBX to answer with this case's status, so the second wired reading's
        // probe gets it and the state falls back to noConnection.
        pbx.failures().fail("GET", "/", RouteFailures::Failure {failure.status, failure.body, 1});
        path->deliver(kWired);
        ASSERT_TRUE(waitForReports(2));
        EXPECT_EQ(reported, (QList<State> {State::vpn, State::noConnection}));
    }
}

TEST_F(NetworkMonitorFixture, TheProbesAnswerIsNeverInflated)
{
    // A probe answered 200 with a compression bomb: the probe asks for its answer as it is, so the bomb
    // is never inflated on this thread, and the answer still counts by its status.
    using support::StreamingServer;
    StreamingServer server;
    // A gzip body sent with its length announced; the monitor must judge it by status alone.
    StreamingServer::Body bomb = StreamingServer::Body::of(
        StreamingServer::Framing::announced, support::compressed("gzip", {}, 100'000'000));
    bomb.contentEncoding = "gzip";
    server.serve(QStringLiteral("/"), bomb);
    monitor(server.url(QStringLiteral("/")));
    path->deliver(kWired);
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reported, QList<State> {State::vpn});
    // The request head the monitor sent is the evidence that it asked for the body without content
    // encoding.
    EXPECT_TRUE(server.lastRequestHead(QStringLiteral("/")).contains("\r\naccept-encoding: identity"));
}

TEST_F(NetworkMonitorFixture, AProbeWithoutAnswerFailsAfterOneSecond)
{
    // Accepts connections but never answers, so the probe can only end by its time limit.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    NetworkMonitor& watcher = monitor(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())));
    // The Wi-Fi reading gives a first report to compare against, and the wired reading then starts
    // a probe.
    path->deliver(kWifi);
    path->deliver(kWired);
    // Waits in real time until the probe has connected, so it is in flight before virtual time
    // moves.
    ASSERT_TRUE(QTest::qWaitFor([&silent]() { return silent.hasPendingConnections(); }, 5000));
    // 0.999 s of virtual time is just short of the limit, so no new state is reported.
    timers->advance(0.999);
    QCoreApplication::processEvents();
    EXPECT_EQ(reported, QList<State> {State::wifi});
    // The last 0.001 s makes exactly one second, so the probe fails and the state becomes
    // noConnection.
    timers->advance(0.001);
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reported, (QList<State> {State::wifi, State::noConnection}));
    EXPECT_EQ(watcher.currentState(), State::noConnection);
}

TEST_F(NetworkMonitorFixture, CancelStopsTheReadingsAndStartWatchesAgain)
{
    NetworkMonitor& watcher = monitor(pbx.url());
    path->deliver(kWifi);
    // cancel() stops the path source, so a later reading never reaches the monitor.
    watcher.cancel();
    EXPECT_FALSE(path->isRunning());
    path->deliver(kCellular);
    EXPECT_EQ(reported, QList<State> {State::wifi});

    watcher.start();
    // This is reported because the last reported state was wifi; the reading dropped while
    // cancelled did not change it.
    path->deliver(kCellular);
    EXPECT_EQ(reported, (QList<State> {State::wifi, State::cellular}));
    // start() restarts the same scripted source instead of creating a new one, so it counts two
    // starts.
    EXPECT_EQ(path->starts, 2);
}
