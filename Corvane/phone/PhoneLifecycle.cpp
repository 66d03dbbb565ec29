// The phone's connection: start and stop, the voice token and the connect, the one pending reconnect
// attempt and the presence heartbeat.
#include "Corvane/phone/PhoneRelay.h"

#include "Corvane/common/FailureText.h"
#include "Corvane/phone/SystemCalls.h"

#include "kit/CorvaneError.h"
#include "kit/TransportError.h"

#include <Halyard/call/Call.h>

#include <QPointer>

namespace corvane {

namespace {

// Tells the server whether the phone is ready; its failure changes nothing. `told`, when given, is
// settled once the server answered or the request failed.
QCoro::Task<> sendPresence(std::shared_ptr<kit::CorvaneClient> api, bool ready,
    std::optional<QString> appVersion, std::optional<QString> model,
    std::shared_ptr<kit::PendingResult<bool>> told = nullptr)
{
    // answered stays false when setPresence throws, so told settles false on any failure and true
    // only once the server answered. The error itself is swallowed.
    bool answered = false;
    try {
        co_await api->setPresence(ready, std::move(appVersion), std::move(model));
        answered = true;
    } catch (...) {
    }
    // The heartbeat passes no told, and nothing waits on its result.
    if (told)
        told->succeed(answered);
}

} // namespace

// The name and API are stored even when the phone is already wanted. A repeated start updates what
// later connects and push syncs use, but starts no second heartbeat or connect.
void Phone::start(const QString& myName, std::shared_ptr<kit::CorvaneClient> api)
{
    m_myName = myName;
    m_api = api;
    if (m_wanted)
        return;
    setWanted(true);

    // Bumping m_heartbeatRun before the first beat makes any beat still scheduled from an earlier
    // run see a stale run and stop, so only one heartbeat chain goes on.
    m_heartbeating = true;
    beat(++m_heartbeatRun, std::move(api));

    // The relay is made and handed to the voice client once; later starts reuse it.
    if (!m_relay) {
        m_relay = std::make_shared<Relay>(this);
        m_client->setDelegate(m_relay);
    }
    connect();
}

void Phone::stop()
{
    setWanted(false);
    // Queued dials and connects in flight captured the old count, and they drop their work when it
    // differs.
    ++m_stops;
    m_retry.reset();
    m_heartbeating = false;
    // A beat still scheduled or awaiting sees the new run and stops; resetting m_heartbeatSleep
    // drops the scheduled one.
    ++m_heartbeatRun;
    m_heartbeatSleep.reset();
    // The pending result is kept so offReported can wait until the server has heard the phone is
    // off.
    m_offReport = reportPresence(false);
    if (m_current)
        m_current->hangup();
    // finish returns at once when there is no call, so this is harmless when idle.
    finish(std::nullopt);
    m_client->disconnect();
    setStatus(Status::off());
    setNote(std::nullopt);
    // Forgetting the sent token makes the first heartbeat after the next start register it again.
    m_pushTokenSent.reset();
}

QCoro::Task<> Phone::offReported()
{
    // The local copy keeps the awaited result alive even if m_offReport is replaced meanwhile.
    // With no API at stop there is no report and this returns at once.
    if (const std::shared_ptr<kit::PendingResult<bool>> report = m_offReport)
        co_await report->wait();
}

void Phone::connect()
{
    // Before start there is no API, and nothing connects.
    if (!m_wanted || !m_api)
        return;
    setStatus(Status::connecting());
    // The attempt carries the current stop count, so a stop while the token is fetched drops its
    // result.
    connectWith(m_api, m_stops);
}

QCoro::Task<> Phone::connectWith(std::shared_ptr<kit::CorvaneClient> api, quint64 stops)
{
    // The QPointer tells whether the phone was destroyed during an await; members are read only
    // after checking it.
    const QPointer<Phone> self(this);
    std::exception_ptr failure;
    try {
        const kit::VoiceToken token = co_await api->voiceToken();
        // A stop since this attempt began drops what it brings, a late token as much as a failure.
        if (!self || stops != m_stops || !m_wanted)
            co_return;
        m_sipUser = token.sipUser;
        m_client->connect(voiceConfiguration(token), m_environment.server);
        // This retry acts as a connect timeout. Once the line is ready, clientReady cancels it and
        // retryFired ignores it. Otherwise it disconnects and connects afresh.
        scheduleRetry(retryAfterConnect);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure that comes after a stop, or after the phone is gone, is dropped.
    if (self && stops == m_stops)
        connectFailed(failure);
}

void Phone::connectFailed(const std::exception_ptr& error)
{
    try {
        // Rethrowing sorts the failure by type: app errors, voice client errors, then anything
        // else.
        std::rethrow_exception(error);
    } catch (const kit::CorvaneError& failure) {
        // Not linked: the status goes off with no retry, and retryAfterCall also leaves an off
        // status alone.
        if (failure.kind() == kit::CorvaneError::Kind::notLinked) {
            setStatus(Status::off());
            return;
        }
        setStatus(Status::failed(failure.message()));
        // A server "no_voice" error waits retryAfterNoVoice before the next attempt; every other
        // app error waits retryAfterFailure.
        scheduleRetry(
            failure.kind() == kit::CorvaneError::Kind::server && failure.code() == QLatin1String("no_voice")
                ? retryAfterNoVoice
                : retryAfterFailure);
    } catch (const halyard::TxError& failure) {
        setStatus(Status::failed(failure.message()));
        scheduleRetry(retryAfterFailure);
    } catch (...) {
        setStatus(Status::failed(failureText(error)));
        scheduleRetry(retryAfterFailure);
    }
}

halyard::TxConfig Phone::voiceConfiguration(const kit::VoiceToken& token) const
{
    halyard::TxConfigSettings settings;
    // With a bridge the system rings.
    settings.ringtone = m_system ? std::nullopt : std::optional(QStringLiteral("ring.wav"));
    settings.ringBackTone = std::nullopt;
    settings.reconnectClient = true;
    settings.reconnectTimeout = 60.0;
    settings.pushEnvironment = std::nullopt;
    settings.enableMissedCallNotifications = false;
    settings.debug = false;
    settings.forceRelayCandidate = false;
    settings.enableQualityMetrics = false;
    settings.sendWebRTCStatsViaSocket = false;
    settings.useTrickleIce = false;
    settings.enableCallReports = false;
    settings.callReportInterval = 5.0;
    settings.callReportLogLevel = QStringLiteral("debug");
    settings.callReportMaxLogEntries = 1000;
    settings.pushWhenActive = false;
    settings.customLogger = nullptr;
    settings.logLevel = voiceLogLevel;
    return halyard::TxConfig::withToken(token.token, settings);
}

void Phone::scheduleRetry(std::chrono::milliseconds delay)
{
    // Each schedule replaces the held timer. The delay goes with it, so a retry that must wait
    // reschedules with the same delay.
    m_retry = m_timers->schedule(delay, [this, delay]() { retryFired(delay); });
}

void Phone::retryFired(std::chrono::milliseconds delay)
{
    // A line that is already ready, or a phone no longer wanted, needs no new connection.
    if (!m_wanted || m_status == Status::ready())
        return;
    // The voice client is bringing the call back on a connection of its own: the attempt would end
    // the call. It comes again instead, and acts once the call is over.
    if (m_current) {
        scheduleRetry(delay);
        return;
    }
    // Disconnecting first makes connect start on a fresh client connection.
    m_client->disconnect();
    connect();
}

void Phone::retryAfterCall()
{
    // Off while wanted is the not-linked line, which waits for a new start.
    if (!m_wanted || m_status == Status::ready() || m_status == Status::off())
        return;
    // A retry already armed is left to run; only when none is active does one start after
    // retryAfterClose.
    if (!m_retry || !m_retry->isActive())
        scheduleRetry(retryAfterClose);
}

QCoro::Task<> Phone::beat(quint64 run, std::shared_ptr<kit::CorvaneClient> api)
{
    const QPointer<Phone> self(this);
    // A timer's beat may fire after a stop or a restart, so the run is checked on entry and after
    // each await.
    if (!m_heartbeating || run != m_heartbeatRun)
        co_return;
    // Ready is reported only while the line is ready and the phone is awake. Only the heartbeat
    // sends app version and model; reportPresence leaves them out.
    co_await sendPresence(
        api, m_status == Status::ready() && !m_asleep, m_environment.appVersion, m_environment.machineModel);
    if (!self || !m_heartbeating || run != m_heartbeatRun)
        co_return;
    // The push token sync rides on each heartbeat, so a failed registration is tried again on the
    // next beat.
    co_await syncPushToken();
    if (!self || !m_heartbeating || run != m_heartbeatRun)
        co_return;
    // The next beat keeps the same run and API, so a stop or restart ends the chain there.
    m_heartbeatSleep = m_timers->schedule(heartbeatPeriod, [this, run, api]() { beat(run, api); });
}

QCoro::Task<> Phone::syncPushToken()
{
    const QPointer<Phone> self(this);
    if (!m_api || !m_wanted)
        co_return;
    const std::optional<QString> token = m_pushToken;
    // Both optionals are compared. A token "A" already sent is skipped; clearing it to nullopt
    // then unregisters. With no token and none sent, nothing happens.
    if (token == m_pushTokenSent)
        co_return;
    const std::shared_ptr<kit::CorvaneClient> api = m_api;
    try {
        if (token)
            co_await api->registerPush(*token, SystemCalls::developmentPush());
        else
            co_await api->unregisterPush();
    } catch (...) {
        // The next heartbeat tries again.
        co_return;
    }
    // The token counts as sent only after success, and only while the phone still exists.
    if (self)
        m_pushTokenSent = token;
}

std::shared_ptr<kit::PendingResult<bool>> Phone::reportPresence(bool ready)
{
    // With no API nothing is sent, and offReported then has nothing to wait on.
    if (!m_api)
        return nullptr;
    auto told = std::make_shared<kit::PendingResult<bool>>();
    // The request runs on its own; the caller only gets the result to wait on.
    sendPresence(m_api, ready, std::nullopt, std::nullopt, told);
    return told;
}

} // namespace corvane
