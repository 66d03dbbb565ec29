/*
 * Sorts network path readings into four states and reports only changes. The path source feeds
 * readings to `pathUpdated`, which settles at once for an unsatisfied, Wi-Fi or cellular path. Any
 * other usable path starts an HTTP GET probe: a 200 answer settles `vpn`, while an error, redirect
 * or timeout settles `noConnection`. Each probe stays in `m_probes` from its start until its reply
 * finishes. `settle` filters repeats before the listener is called.
 */
#include <Halyard/call/NetworkMonitor.h>

#include <Halyard/config/DeploymentSettings.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>

namespace halyard {

namespace {

// The path as the system's network information sees it. Without a backend the path counts as usable
// and the probe decides; a backend that cannot tell the medium leaves every usable path to the probe.
class SystemNetworkPath final : public NetworkMonitor::PathSource {
public:
    // Assigning a fresh context destroys any earlier one, which cuts that start's signal
    // connections, so readings are never delivered twice.
    void start(std::function<void(const NetworkMonitor::Path&)> update) override
    {
        m_context = std::make_unique<QObject>();
        m_update = std::move(update);
        QNetworkInformation* information = loadInformation();
        if (information) {
            QObject::connect(information, &QNetworkInformation::reachabilityChanged, m_context.get(),
                [this]() { deliver(); });
            QObject::connect(information, &QNetworkInformation::transportMediumChanged, m_context.get(),
                [this]() { deliver(); });
        }
        // Queued on the context, so the first reading reaches `update` after `start` returns;
        // resetting the context before it runs drops it.
        QMetaObject::invokeMethod(
            m_context.get(), [this]() { deliver(); }, Qt::QueuedConnection);
    }

    // Destroying the context disconnects both signals and discards a queued first reading;
    // clearing `update` turns any later `deliver` into a no-op.
    void cancel() override
    {
        m_context.reset();
        m_update = nullptr;
    }

private:
    static QNetworkInformation* loadInformation()
    {
        // Tries a backend with both reachability and medium, then one with reachability alone. If
        // neither loads, the instance stays null and `current` reports a usable path of unknown
        // medium.
        if (!QNetworkInformation::instance()
            && !QNetworkInformation::loadBackendByFeatures(
                QNetworkInformation::Feature::Reachability | QNetworkInformation::Feature::TransportMedium))
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        return QNetworkInformation::instance();
    }

    static NetworkMonitor::Path current()
    {
        const QNetworkInformation* information = QNetworkInformation::instance();
        // Satisfied with no medium, so `pathUpdated` hands this reading to the probe.
        if (!information)
            return NetworkMonitor::Path {true, false, false};
        const QNetworkInformation::TransportMedium medium = information->transportMedium();
        // A medium other than Wi-Fi or cellular, such as Ethernet or Unknown, clears both flags,
        // so a reachable path of that kind goes to the probe.
        return NetworkMonitor::Path {
            information->reachability() != QNetworkInformation::Reachability::Disconnected,
            medium == QNetworkInformation::TransportMedium::WiFi,
            medium == QNetworkInformation::TransportMedium::Cellular,
        };
    }

    void deliver()
    {
        if (m_update)
            m_update(current());
    }

    std::unique_ptr<QObject> m_context;
    std::function<void(const NetworkMonitor::Path&)> m_update;
};

} // namespace

// One running GET: its reply, which the access manager created, and the timer that aborts it after
// `kProbeTimeout`.
struct NetworkMonitor::Probe {
    QNetworkReply* reply = nullptr;
    std::unique_ptr<ScheduledTimer> timeLimit;
};

NetworkMonitor::NetworkMonitor(
    std::unique_ptr<PathSource> source, QUrl probe, std::shared_ptr<TimerFactory> timers)
    : m_source(std::move(source))
    , m_probe(std::move(probe))
    , m_timers(std::move(timers))
    , m_network(std::make_unique<QNetworkAccessManager>())
{
}

NetworkMonitor::~NetworkMonitor()
{
    m_source->cancel();
    // The manager takes its unfinished replies with it; none of them reports any more.
    for (const std::unique_ptr<Probe>& probe : m_probes)
        probe->reply->disconnect(m_network.get());
}

std::shared_ptr<NetworkMonitor> NetworkMonitor::shared()
{
    // The pointer is tested on every call, so a call made after the post routine has reset it
    // builds a new monitor.
    static std::shared_ptr<NetworkMonitor> monitor;
    if (!monitor) {
        monitor = std::make_shared<NetworkMonitor>(
            std::make_unique<SystemNetworkPath>(), DeploymentSettings::load().reachabilityProbe);
        // Its probes' network access ends with the application, not after it.
        qAddPostRoutine([]() { monitor.reset(); });
    }
    return monitor;
}

void NetworkMonitor::start()
{
    // The callback captures `this`, so the source has to be cancelled before the monitor is
    // destroyed, as the destructor does first.
    m_source->start([this](const Path& path) { pathUpdated(path); });
}

void NetworkMonitor::cancel()
{
    m_source->cancel();
}

void NetworkMonitor::pathUpdated(const Path& path)
{
    // The order settles mixed readings: an unsatisfied path is `noConnection` whatever its medium,
    // and Wi-Fi wins when both medium flags are set.
    if (!path.satisfied)
        settle(NetworkState::noConnection);
    else if (path.usesWifi)
        settle(NetworkState::wifi);
    else if (path.usesCellular)
        settle(NetworkState::cellular);
    else
        startProbe();
}

// Every call starts its own probe, so several can run at once; each settles on its own, and the
// last to finish decides.
void NetworkMonitor::startProbe()
{
    QNetworkRequest request(m_probe);
    // Only the probe's own answer counts: a redirect is not followed, and counts as unreachable.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Its body as it is: asked for nothing, Qt offers compressed bodies and inflates them on this
    // thread, however large they grow.
    request.setRawHeader("Accept-Encoding", "identity");
    auto probe = std::make_unique<Probe>();
    Probe* running = probe.get();
    running->reply = m_network->get(request);
    QObject::connect(running->reply, &QNetworkReply::finished, m_network.get(), [this, running]() {
        const QVariant status = running->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        probeFinished(running, status.isValid() && status.toInt() == 200);
    });
    // 1.0 s becomes 1000 ms. `abort` makes the reply emit `finished` without a 200 status, so a
    // timed-out probe settles `noConnection`.
    running->timeLimit = m_timers->schedule(std::chrono::milliseconds(static_cast<int>(kProbeTimeout * 1000)),
        [running]() { running->reply->abort(); });
    m_probes.push_back(std::move(probe));
}

void NetworkMonitor::probeFinished(Probe* probe, bool reachable)
{
    // Removing the entry destroys its timer, so a pending time limit no longer fires on this
    // reply; `deleteLater` defers freeing the reply until after its own finished signal.
    probe->reply->deleteLater();
    m_probes.remove_if([probe](const std::unique_ptr<Probe>& entry) { return entry.get() == probe; });
    settle(reachable ? NetworkState::vpn : NetworkState::noConnection);
}

void NetworkMonitor::settle(NetworkState state)
{
    // Drops repeats: two Wi-Fi readings in a row report `wifi` once, and a first `noConnection`
    // reading reports nothing because it matches the initial state.
    if (state == m_currentState)
        return;
    m_currentState = state;
    if (onNetworkStateChange) {
        // The listener is copied first, so one that replaces or clears `onNetworkStateChange`
        // while it runs keeps its own callable alive until it returns.
        const std::function<void(NetworkState)> listener = onNetworkStateChange;
        listener(state);
    }
}

QString caseName(NetworkMonitor::NetworkState state)
{
    switch (state) {
    case NetworkMonitor::NetworkState::wifi:
        return QStringLiteral("wifi");
    case NetworkMonitor::NetworkState::cellular:
        return QStringLiteral("cellular");
    case NetworkMonitor::NetworkState::vpn:
        return QStringLiteral("vpn");
    case NetworkMonitor::NetworkState::noConnection:
        return QStringLiteral("noConnection");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

} // namespace halyard
