// The voice client's share of the audio: handing the engine's audio to calls and taking it back, the
// loudspeaker, route changes, and the speaker put back after a call's audio-device reset.
#include <Halyard/client/TxClient.h>

#include <Halyard/call/NotificationCenter.h>
#include <Halyard/call/Peer.h>
#include <Halyard/log/BoolText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/rtc/RTCAudioSession.h>
#include <Halyard/rtc/RTCPeerConnectionFactory.h>
#include <Halyard/time/TimerFactory.h>

namespace halyard {

namespace {

Logger& log()
{
    return Logger::shared();
}

// Route-change reasons are logged as their raw unsigned value, not as a name.
QString reasonText(AudioSessionRouteChangeReason reason)
{
    return QString::number(static_cast<unsigned>(reason));
}

} // namespace

// Prefers the engine injected through the media environment and falls back to Peer::factory(). The
// result is null when neither yields an engine, and isAudioDeviceEnabled, setIsAudioDeviceEnabled
// and the enable/disable paths return early in that case.
std::shared_ptr<RTCAudioSession> TxClient::audioSession() const
{
    const std::shared_ptr<RTCPeerConnectionFactory> engine
        = m_environment.media.engine ? m_environment.media.engine : Peer::factory();
    return engine ? engine->audioSession() : nullptr;
}

void TxClient::addObservers()
{
    // The route observer is registered only if a session exists at this point. It holds the client
    // weakly, so the observer neither keeps the client alive nor calls into it after destruction.
    if (const std::shared_ptr<RTCAudioSession> session = audioSession())
        m_routeObserver = session->addRouteChangeObserver(
            [weak = weak_from_this()](AudioSessionRouteChangeReason reason) {
                if (const std::shared_ptr<TxClient> self = weak.lock())
                    self->handleAudioRouteChange(reason);
            });
    // The receiver object is the Qt context of the connection below. Destroying it removes the
    // connection, and that is what stops the lambda from reaching the raw `this` it captures.
    m_notificationReceiver = std::make_unique<QObject>();
    QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::notified,
        m_notificationReceiver.get(), [this](const QString& name, const QVariantMap& userInfo) {
            // Other notification names are ignored. Only the completion handler receives userInfo,
            // because it reads the restoreSpeakerphone flag from it.
            if (name == QLatin1String(kACMResetStartedNotification))
                handleACMResetStarted();
            else if (name == QLatin1String(kACMResetCompletedNotification))
                handleACMResetCompleted(userInfo);
        });
}

bool TxClient::isAudioDeviceEnabled() const
{
    const std::shared_ptr<RTCAudioSession> session = audioSession();
    // With no session this reports false rather than failing.
    return session && session->isAudioEnabled();
}

void TxClient::setIsAudioDeviceEnabled(bool enabled)
{
    const std::shared_ptr<RTCAudioSession> session = audioSession();
    if (!session)
        return;
    // The session is told of activation or deactivation before its enabled flag is flipped to
    // match.
    if (enabled)
        session->audioSessionDidActivate();
    else
        session->audioSessionDidDeactivate();
    session->setIsAudioEnabled(enabled);
}

void TxClient::configureRTCAudioSession()
{
    const std::shared_ptr<RTCAudioSession> session = audioSession();
    // The lock is taken around the whole change, and it is released even when setConfiguration
    // fails; the error is only logged and not returned.
    session->lockForConfiguration();
    RTCAudioSessionConfiguration configuration = RTCAudioSessionConfiguration::webRTCConfiguration();
    // Starts from the WebRTC default configuration and replaces its category options with ducking
    // other audio and allowing Bluetooth.
    configuration.categoryOptions
        = AudioSessionCategoryOption::duckOthers | AudioSessionCategoryOption::allowBluetooth;
    if (const std::optional<RTCError> error = session->setConfiguration(configuration))
        log().error(
            QStringLiteral("Failed to set RTC audio session configuration: ") + error->localizedDescription);
    session->unlockForConfiguration();
}

bool TxClient::setRTCAudioSessionActive(bool active)
{
    const std::shared_ptr<RTCAudioSession> session = audioSession();
    session->lockForConfiguration();
    // The return value is true only when setActive succeeds. Only then does the session's enabled
    // flag follow `active`; on failure the flag keeps its old value.
    const std::optional<RTCError> error = session->setActive(active);
    if (error)
        log().error(QStringLiteral("Failed to set audio session active: ") + error->localizedDescription);
    else
        session->setIsAudioEnabled(active);
    session->unlockForConfiguration();
    return !error;
}

void TxClient::enableAudioSession()
{
    const std::shared_ptr<RTCAudioSession> session = audioSession();
    if (!session)
        return;
    // The state is captured before configuring, because setRTCAudioSessionActive(true) sets the
    // enabled flag. Reading it afterwards would always see true.
    const bool wasEnabled = session->isAudioEnabled();
    log().info(QStringLiteral("TxClient:: enabling CallKit audio session; currentlyEnabled=")
        + boolText(wasEnabled));
    configureRTCAudioSession();
    // audioSessionDidActivate runs only when activation succeeded and audio was off beforehand. An
    // already enabled session is reconfigured and reactivated without a second activation notice.
    if (setRTCAudioSessionActive(true) && !wasEnabled)
        session->audioSessionDidActivate();
    log().info(QStringLiteral("TxClient:: CallKit audio session enable completed; isAudioEnabled=")
        + boolText(session->isAudioEnabled()));
}

void TxClient::disableAudioSession()
{
    const std::shared_ptr<RTCAudioSession> session = audioSession();
    if (!session)
        return;
    const bool wasEnabled = session->isAudioEnabled();
    log().info(QStringLiteral("TxClient:: disabling CallKit audio session; currentlyEnabled=")
        + boolText(wasEnabled));
    // The deactivation notice is sent only if audio was enabled, mirroring the activation check in
    // enableAudioSession.
    if (wasEnabled)
        session->audioSessionDidDeactivate();
    // Before deactivating, the category is switched to playback mixed with other audio. If that
    // fails it is logged, and deactivation is still attempted.
    if (const std::optional<RTCError> error = session->setCategory(AudioSessionCategory::playback,
            AudioSessionMode::defaultMode, AudioSessionCategoryOption::mixWithOthers))
        log().error(QStringLiteral("Failed to set audio session category: ") + error->localizedDescription);
    setRTCAudioSessionActive(false);
    log().info(QStringLiteral("TxClient:: CallKit audio session disable completed; isAudioEnabled=")
        + boolText(session->isAudioEnabled()));
}

void TxClient::setSpeaker()
{
    overrideOutput(AudioSessionPortOverride::speaker);
}

void TxClient::setEarpiece()
{
    // The `none` override drops the forced speaker and leaves output to the session's default
    // route.
    overrideOutput(AudioSessionPortOverride::none);
}

void TxClient::overrideOutput(AudioSessionPortOverride port)
{
    const bool speaker = port == AudioSessionPortOverride::speaker;
    log().info(speaker ? QStringLiteral("[ACM_RESET] TxClient:: setSpeaker() called")
                       : QStringLiteral("[ACM_RESET] TxClient:: setEarpiece() called"));
    const std::shared_ptr<RTCAudioSession> session = audioSession();
    if (!session)
        return;
    const QString what = speaker ? QStringLiteral("Speaker") : QStringLiteral("Earpiece");
    if (const std::optional<RTCError> error = session->overrideOutputAudioPort(port)) {
        log().error(QStringLiteral("[ACM_RESET] TxClient:: Error setting %1 %2")
                        .arg(what, error->localizedDescription));
        return;
    }
    // The speaker flag changes only when the override succeeds. A failed override returns above
    // and keeps the previous value.
    m_isSpeakerEnabled = speaker;
    log().info(QStringLiteral("[ACM_RESET] TxClient:: %1 set successfully, _isSpeakerEnabled: %2")
                   .arg(what, boolText(m_isSpeakerEnabled)));
}

void TxClient::handleAudioRouteChange(AudioSessionRouteChangeReason reason)
{
    const std::shared_ptr<RTCAudioSession> session = audioSession();
    const AudioSessionRouteDescription route
        = session ? session->currentRoute() : AudioSessionRouteDescription {};
    if (route.outputs.isEmpty())
        return;
    // Only the first output port decides the speaker state; further outputs are not examined.
    const AudioSessionPortDescription output = route.outputs.first();
    log().info(
        QStringLiteral("[ACM_RESET] TxClient:: Audio route changed: %1, reason: %2, isACMResetInProgress: %3")
            .arg(output.portType, reasonText(reason), boolText(m_isACMResetInProgress)));
    // Route changes during an ACM reset are reported in the log but never change the speaker flag
    // or post a notification, so the reset's own route churn does not overwrite the remembered
    // state.
    if (m_isACMResetInProgress) {
        log().info(QStringLiteral("[ACM_RESET] TxClient:: Ignoring audio route change during ACM reset"));
        return;
    }
    // Only category, override and route-configuration changes update the flag. For any other
    // reason the flag and listeners are left as they were.
    if (reason != AudioSessionRouteChangeReason::categoryChange
        && reason != AudioSessionRouteChangeReason::override
        && reason != AudioSessionRouteChangeReason::routeConfigurationChange)
        return;
    // The flag is true only when the first output is the built-in speaker; any other port type
    // makes it false.
    m_isSpeakerEnabled = output.portType == QLatin1String(AudioSessionPort::builtInSpeaker);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kAudioRouteChangedNotification),
        {{QStringLiteral("isSpeakerEnabled"), m_isSpeakerEnabled},
            {QStringLiteral("outputPortType"), output.portType}});
}

void TxClient::handleACMResetStarted()
{
    log().info(QStringLiteral("[ACM_RESET] TxClient:: ACM reset started - will ignore audio route changes"));
    // This flag stays set until handleACMResetCompleted clears it; nothing else in this code
    // resets it.
    m_isACMResetInProgress = true;
}

void TxClient::handleACMResetCompleted(const QVariantMap& userInfo)
{
    log().info(QStringLiteral("[ACM_RESET] TxClient:: Received ACM reset completion notification"));
    const QVariant restore = userInfo.value(QStringLiteral("restoreSpeakerphone"));
    // A missing key or a non-bool value still ends the reset, so route monitoring resumes, but no
    // speaker restoration is attempted.
    if (restore.typeId() != QMetaType::Bool) {
        log().warning(QStringLiteral(
            "[ACM_RESET] TxClient:: Notification missing userInfo or restoreSpeakerphone flag"));
        m_isACMResetInProgress = false;
        return;
    }
    log().info(
        QStringLiteral("[ACM_RESET] TxClient:: Should restore speaker: ") + boolText(restore.toBool()));
    // The reset flag is cleared before restoration starts, so the route changes caused by
    // setSpeaker below are handled normally and update the speaker flag.
    m_isACMResetInProgress = false;
    log().info(QStringLiteral("[ACM_RESET] TxClient:: Audio route change monitoring re-enabled"));
    if (!restore.toBool()) {
        log().info(QStringLiteral(
            "[ACM_RESET] TxClient:: Speaker was not active before reset, no restoration needed"));
        return;
    }
    log().info(QStringLiteral("[ACM_RESET] TxClient:: Starting speaker restoration with verification"));
    // Restoration starts at attempt 1 of 5.
    restoreSpeaker(5, 1);
}

void TxClient::restoreSpeakerAfterReconnect()
{
    log().info(QStringLiteral(
        "[ACM_RESET] TxClient:: restoreSpeakerAfterReconnect() - Starting speaker restoration"));
    restoreSpeaker(5, 1);
}

// Each attempt forces the speaker and schedules a check 100 ms later. Starting from (5, 1), at
// most five setSpeaker calls are made before the failure is logged.
void TxClient::restoreSpeaker(int maximumAttempts, int attempt)
{
    log().info(QStringLiteral("[ACM_RESET] TxClient:: Speaker restoration attempt %1/%2")
                   .arg(attempt)
                   .arg(maximumAttempts));
    setSpeaker();
    // The timer's handle is stored in m_speakerCheckTimer, overwriting the previous attempt's
    // handle. The callback holds the client weakly, so a check scheduled before destruction does
    // nothing afterwards.
    m_speakerCheckTimer = m_environment.media.timers->schedule(
        std::chrono::milliseconds(100), [weak = weak_from_this(), maximumAttempts, attempt]() {
            if (const std::shared_ptr<TxClient> self = weak.lock())
                self->verifySpeakerRestoration(maximumAttempts, attempt);
        });
}

void TxClient::verifySpeakerRestoration(int maximumAttempts, int attempt)
{
    const std::shared_ptr<RTCAudioSession> session = audioSession();
    // A missing session counts as not restored and leads to a retry, just like a route without the
    // built-in speaker.
    if (session && session->currentRoute().hasBuiltInSpeakerOutput()) {
        log().info(
            QStringLiteral("[ACM_RESET] TxClient:: Speaker successfully restored and verified on attempt %1")
                .arg(attempt));
        return;
    }
    // Retries continue while attempt is below the maximum. With a maximum of 5, attempt 5 failing
    // goes straight to the error below.
    if (attempt < maximumAttempts) {
        log().warning(
            QStringLiteral("[ACM_RESET] TxClient:: Speaker not active after attempt %1, retrying...")
                .arg(attempt));
        restoreSpeaker(maximumAttempts, attempt + 1);
        return;
    }
    log().error(QStringLiteral("[ACM_RESET] TxClient:: Failed to restore speaker after %1 attempts")
                    .arg(maximumAttempts));
}

} // namespace halyard
