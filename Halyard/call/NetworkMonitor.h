#pragma once

#include <Halyard/time/TimerFactory.h>

#include <QUrl>

#include <functional>
#include <list>
#include <memory>

class QNetworkAccessManager;

namespace halyard {

// The watcher of the machine's network path. It sorts every path reading into one of four states and
// tells its one listener, the voice client, when the state changes. A usable path that is neither
// Wi-Fi nor cellular (a wired one, say) counts as `vpn` only when the reachability probe gets a 200
// answer within 1.0 s, else as `noConnection`.
//
// It lives on the main thread: path readings and probe answers arrive there.
class NetworkMonitor {
public:
    enum class NetworkState { wifi, cellular, vpn, noConnection };

    // One reading of the network path.
    struct Path {
        // The path can carry connections.
        bool satisfied = false;
        bool usesWifi = false;
        bool usesCellular = false;
    };

    // Where the readings come from: the platform's network information, or a test's script.
    class PathSource {
    public:
        virtual ~PathSource() = default;
        // Delivers readings to `update` on the main thread until cancelled; the current reading first,
        // soon after (never inside) the call.
        virtual void start(std::function<void(const Path&)> update) = 0;
        virtual void cancel() = 0;
    };

    static constexpr double kProbeTimeout = 1.0; // seconds

    // `probe` is fetched with GET; the probe's time limit runs on `timers`.
    NetworkMonitor(std::unique_ptr<PathSource> source, QUrl probe,
        std::shared_ptr<TimerFactory> timers = TimerFactory::system());
    ~NetworkMonitor();
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // The process's monitor, made on first use (on the main thread): the system's network information,
    // and the reachability probe of the deployment settings. The process lets it go when the application
    // ends.
    static std::shared_ptr<NetworkMonitor> shared();

    // Starts watching; the first reading follows soon. Starting again after `cancel` watches again.
    void start();
    // Stops the readings; a probe already running still completes and may still report.
    void cancel();

    // The last state reported; `noConnection` at first.
    NetworkState currentState() const { return m_currentState; }
    // The listener: called with each new state, never with an unchanged one.
    std::function<void(NetworkState)> onNetworkStateChange;

    // Sorts one reading; the path source's update.
    void pathUpdated(const Path& path);

private:
    struct Probe;
    void startProbe();
    void probeFinished(Probe* probe, bool reachable);
    void settle(NetworkState state);

    std::unique_ptr<PathSource> m_source;
    QUrl m_probe;
    std::shared_ptr<TimerFactory> m_timers;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::list<std::unique_ptr<Probe>> m_probes;
    NetworkState m_currentState = NetworkState::noConnection;
};

// "wifi", "cellular", "vpn", "noConnection".
QString caseName(NetworkMonitor::NetworkState state);

} // namespace halyard
