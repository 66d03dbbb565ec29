/*
 * Keeps an audio session for the GStreamer engine: the category, preferred set-up, activation,
 * manual-audio switches and speaker override live under m_lock, while the route is derived on
 * demand from the device watcher's list. Two sets of observers hear of changes: engine listeners
 * whenever whether or where audio flows may have changed, after which they can ask audioFlows()
 * and routeOutput(), and route observers with the reason the route moved. Device changes from the
 * watcher reach both.
 */
#include <Halyard/gst/GstAudioSession.h>

#include <QtGlobal>

namespace halyard {

namespace {

enum ErrorCode { InvalidValue = 1, NoSuchPort = 2 };

RTCError sessionError(ErrorCode code, const QString& text)
{
    return RTCError {QStringLiteral("AudioSession"), code, text};
}

// The device of a direction the route uses: the desktop's default, or the first one there is.
std::optional<AudioDevice> routeDevice(const QList<AudioDevice>& devices, AudioDevice::Direction direction)
{
    // The default device of the direction wins, else the first one listed: outputs A then default
    // B give B, A then B give A, and no output gives nothing.
    std::optional<AudioDevice> first;
    for (const AudioDevice& device : devices) {
        if (device.direction != direction)
            continue;
        if (device.isDefault)
            return device;
        if (!first)
            first = device;
    }
    return first;
}

AudioSessionPortDescription port(const AudioDevice& device)
{
    return AudioSessionPortDescription {device.portType, device.name, device.uid};
}

// What is wrong with the preferred values of a set-up, if anything.
std::optional<RTCError> invalidPreferences(const RTCAudioSessionConfiguration& preferred)
{
    // The ranges are negated so that NaN, which fails every comparison, is refused too; 1 s is
    // allowed and 0 s is not.
    if (!(preferred.ioBufferDuration > 0.0 && preferred.ioBufferDuration <= 1.0))
        return sessionError(
            InvalidValue, QStringLiteral("The IO buffer duration must be above 0 s and at most 1 s"));
    // Both bounds are inclusive: 8000 and 192000 pass.
    if (!(preferred.sampleRate >= 8000.0 && preferred.sampleRate <= 192000.0))
        return sessionError(
            InvalidValue, QStringLiteral("The sample rate must be between 8 kHz and 192 kHz"));
    const auto channelsOk = [](int channels) { return channels == 1 || channels == 2; };
    // Each direction must be mono or stereo; the checks run in order, so only the first fault is
    // reported.
    if (!channelsOk(preferred.inputNumberOfChannels) || !channelsOk(preferred.outputNumberOfChannels))
        return sessionError(InvalidValue, QStringLiteral("A call uses one or two channels each way"));
    return std::nullopt;
}

} // namespace

GstAudioSession::GstAudioSession(std::unique_ptr<AudioDeviceWatcher> watcher)
    : m_watcher(std::move(watcher))
{
    // Without a watcher the session knows no device: the route is empty and the speaker cannot be
    // forced.
    if (m_watcher)
        m_watcher->start(
            [this](AudioDeviceWatcher::Change change, const AudioDevice&) { devicesChanged(change); });
}

GstAudioSession::~GstAudioSession() = default;

void GstAudioSession::setUseManualAudio(bool manual)
{
    const std::lock_guard lock(m_lock);
    // Listeners hear only of a real change: setting the same value twice notifies once.
    if (std::exchange(m_useManualAudio, manual) != manual)
        engineChanged();
}

void GstAudioSession::setIsAudioEnabled(bool enabled)
{
    const std::lock_guard lock(m_lock);
    if (std::exchange(m_isAudioEnabled, enabled) != enabled)
        engineChanged();
}

// The desktop has no system call service that hands a session over: the hand-over is the switch itself.
void GstAudioSession::audioSessionDidActivate()
{
    setIsAudioEnabled(true);
}

void GstAudioSession::audioSessionDidDeactivate()
{
    setIsAudioEnabled(false);
}

std::optional<RTCError> GstAudioSession::setCategory(
    AudioSessionCategory category, AudioSessionMode mode, unsigned options)
{
    const std::lock_guard lock(m_lock);
    // A new mode or new options alone are stored without announcing a route change.
    const bool categoryChanged = category != m_category;
    m_category = category;
    m_mode = mode;
    m_categoryOptions = options;
    if (categoryChanged)
        announceRoute(AudioSessionRouteChangeReason::categoryChange);
    return std::nullopt;
}

std::optional<RTCError> GstAudioSession::setConfiguration(const RTCAudioSessionConfiguration& configuration)
{
    // Checked before anything is stored, so a refused configuration leaves the category and
    // preferences as they were.
    if (std::optional<RTCError> error = invalidPreferences(configuration))
        return error;
    const std::lock_guard lock(m_lock);
    m_preferred = configuration;
    return setCategory(configuration.category, configuration.mode, configuration.categoryOptions);
}

std::optional<RTCError> GstAudioSession::setActive(bool active)
{
    const std::lock_guard lock(m_lock);
    // Repeating the current state neither counts an activation nor notifies; each switch to active
    // adds one to m_activation.
    if (m_isActive == active)
        return std::nullopt;
    m_isActive = active;
    if (active)
        ++m_activation;
    engineChanged();
    return std::nullopt;
}

std::optional<RTCError> GstAudioSession::setPreferredIOBufferDuration(double seconds)
{
    return setPreferences(
        [seconds](RTCAudioSessionConfiguration& preferred) { preferred.ioBufferDuration = seconds; });
}

std::optional<RTCError> GstAudioSession::setPreferredSampleRate(double rate)
{
    return setPreferences([rate](RTCAudioSessionConfiguration& preferred) { preferred.sampleRate = rate; });
}

std::optional<RTCError> GstAudioSession::setPreferredInputNumberOfChannels(int channels)
{
    return setPreferences(
        [channels](RTCAudioSessionConfiguration& preferred) { preferred.inputNumberOfChannels = channels; });
}

std::optional<RTCError> GstAudioSession::setPreferredOutputNumberOfChannels(int channels)
{
    return setPreferences(
        [channels](RTCAudioSessionConfiguration& preferred) { preferred.outputNumberOfChannels = channels; });
}

std::optional<RTCError> GstAudioSession::setPreferences(
    const std::function<void(RTCAudioSessionConfiguration&)>& change)
{
    const std::lock_guard lock(m_lock);
    // Edits a copy and stores it only when the whole set passes, so setPreferredSampleRate(4000)
    // returns an error and the old rate stays.
    RTCAudioSessionConfiguration preferred = m_preferred;
    change(preferred);
    if (std::optional<RTCError> error = invalidPreferences(preferred))
        return error;
    m_preferred = preferred;
    return std::nullopt;
}

std::optional<AudioDevice> GstAudioSession::forcedSpeaker() const
{
    if (!m_watcher)
        return std::nullopt;
    for (const AudioDevice& device : m_watcher->devices()) {
        // The first output of that port type; the GStreamer watcher gives it to any output that
        // matches no other kind.
        if (device.direction == AudioDevice::Direction::output
            && device.portType == QLatin1String(AudioSessionPort::builtInSpeaker))
            return device;
    }
    return std::nullopt;
}

std::optional<RTCError> GstAudioSession::overrideOutputAudioPort(AudioSessionPortOverride port)
{
    const std::lock_guard lock(m_lock);
    // Only the speaker override needs a device; any other is accepted.
    if (port == AudioSessionPortOverride::speaker && !forcedSpeaker())
        return sessionError(NoSuchPort, QStringLiteral("This computer has no built-in speaker"));
    m_override = port;
    // Engine listeners hear first, then the route observers.
    engineChanged();
    announceRoute(AudioSessionRouteChangeReason::override);
    return std::nullopt;
}

AudioSessionRouteDescription GstAudioSession::currentRoute() const
{
    AudioSessionRouteDescription route;
    const QList<AudioDevice> devices = m_watcher ? m_watcher->devices() : QList<AudioDevice> {};
    if (const std::optional<AudioDevice> input = routeDevice(devices, AudioDevice::Direction::input))
        route.inputs.append(port(*input));
    // A forced speaker that is present is the output; otherwise the default or first output, the
    // same rule as for the input.
    const std::optional<AudioDevice> forced = isSpeakerForced() ? forcedSpeaker() : std::nullopt;
    if (const std::optional<AudioDevice> output
        = forced ? forced : routeDevice(devices, AudioDevice::Direction::output))
        route.outputs.append(port(*output));
    return route;
}

int GstAudioSession::addRouteChangeObserver(RouteChangeObserver observer)
{
    return m_routeObservers.add(std::move(observer));
}

void GstAudioSession::removeRouteChangeObserver(int id)
{
    m_routeObservers.remove(id);
}

bool GstAudioSession::audioFlows() const
{
    // Audio flows only while the session is active; under manual audio it also needs enabling, so
    // active, manual and disabled gives false, while active and automatic gives true.
    return m_isActive && (!m_useManualAudio || m_isAudioEnabled);
}

bool GstAudioSession::routeOutput(GstElement* sink) const
{
    const std::optional<AudioDevice> speaker = isSpeakerForced() ? forcedSpeaker() : std::nullopt;
    // False when the speaker is not forced, when no built-in speaker is listed, or when the
    // watcher cannot point the sink at it.
    return speaker && m_watcher->routeOutput(sink, speaker->uid);
}

int GstAudioSession::addEngineListener(std::function<void()> listener)
{
    return m_engineListeners.add(std::move(listener));
}

void GstAudioSession::removeEngineListener(int id)
{
    m_engineListeners.remove(id);
}

void GstAudioSession::devicesChanged(AudioDeviceWatcher::Change change)
{
    // A forced speaker that went away gives the choice back to the route.
    if (change == AudioDeviceWatcher::Change::removed && isSpeakerForced() && !forcedSpeaker())
        m_override = AudioSessionPortOverride::none;
    // The override is cleared before the engine hears, so listeners see the route without it; the
    // engine hears of every device change, then observers get the matching reason.
    engineChanged();
    switch (change) {
    case AudioDeviceWatcher::Change::added:
        return announceRoute(AudioSessionRouteChangeReason::newDeviceAvailable);
    case AudioDeviceWatcher::Change::removed:
        return announceRoute(AudioSessionRouteChangeReason::oldDeviceUnavailable);
    case AudioDeviceWatcher::Change::changed:
        return announceRoute(AudioSessionRouteChangeReason::routeConfigurationChange);
    }
}

void GstAudioSession::announceRoute(AudioSessionRouteChangeReason reason)
{
    m_routeObservers.notify(reason);
}

void GstAudioSession::engineChanged()
{
    m_engineListeners.notify();
}

} // namespace halyard
