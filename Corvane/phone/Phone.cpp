/*
 * Builds the phone from its environment, filling in desktop windows, the engine's microphone check
 * and the system timers wherever the environment leaves them empty, and registers itself with the
 * system call bridge when there is one. The private setters store a property and emit its signal
 * through assignNotifying. setCurrent emits on every store, and changeCall edits the shown call in
 * place. The first ready status releases the preload hold. Setting a note arms a timer that clears
 * it again after noteLifetime.
 */
#include "Corvane/phone/Phone.h"

#include "Corvane/common/Notifying.h"
#include "Corvane/phone/SystemCalls.h"

#include <Halyard/call/Call.h>
#include <Halyard/gst/GstElementPreload.h>

namespace corvane {

namespace {

std::shared_ptr<AppWindows> windowsOrDesktop(std::shared_ptr<AppWindows> windows)
{
    // An empty pointer falls back to a new DesktopWindows; a given one passes through unchanged.
    return windows ? std::move(windows) : std::make_shared<DesktopWindows>();
}

std::shared_ptr<MicrophonePermission> microphoneOrEngines(std::shared_ptr<MicrophonePermission> microphone)
{
    return microphone ? std::move(microphone) : std::make_shared<AudioInputPermission>();
}

} // namespace

// A default Environment leaves every optional member empty, so each fallback in the other
// constructor's initializer list applies.
Phone::Phone()
    : Phone(Environment {})
{
}

// Several initializers read m_environment, so it must be declared before them, as it is in the
// header; m_preloadHold is likewise declared before m_client, so the hold exists before the client
// makes the engine.
Phone::Phone(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_timers(m_environment.voice.media.timers ? m_environment.voice.media.timers
                                                : halyard::TimerFactory::system())
    , m_alerts(m_environment.notifier, windowsOrDesktop(m_environment.windows))
    , m_microphone(microphoneOrEngines(m_environment.microphone))
    , m_preloadHold(std::make_unique<halyard::PreloadHold>())
    , m_client(halyard::TxClient::create(m_environment.voice))
    , m_system(m_environment.system)
{
    // Without a bridge, which is the app's case, nothing is registered.
    if (m_system)
        m_system->setPhone(this);
}

Phone::~Phone()
{
    // The client outlives nothing of the phone's: it reports to no one from here on.
    m_client->setDelegate({});
}

bool Phone::canControl() const
{
    // Without a server record, or while an action is in flight, no control is offered.
    if (!m_server || m_acting)
        return false;
    switch (m_server->phase()) {
    case kit::CallStatus::State::talking:
        return true;
    case kit::CallStatus::State::held:
        // A call held from the other side cannot be resumed from here.
        return m_server->heldByMe;
    default:
        return false;
    }
}

void Phone::expectAnsweredCall()
{
    // With a wall clock at 10:00:00 and the 8 s window, calls until 10:00:08 are auto-answered.
    m_expecting = m_environment.clock->wallNow().addSecs(autoAnswerWindow.count());
}

void Phone::setStatus(const Status& status)
{
    // Later ready statuses reset an already empty pointer, which does nothing.
    if (status == Status::ready())
        m_preloadHold.reset();
    assignNotifying(this, m_status, status, &Phone::statusChanged);
}

void Phone::setCall(const std::optional<CallInfo>& call)
{
    assignNotifying(this, m_call, call, &Phone::callChanged);
}

void Phone::changeCall(const std::function<void(CallInfo&)>& change)
{
    // With no call shown, the change is dropped and nothing is signalled.
    if (!m_call)
        return;
    change(*m_call);
    // Emits whenever a call exists, whether or not the change altered anything.
    Q_EMIT callChanged();
}

void Phone::setServer(const std::optional<kit::CallStatus>& server)
{
    assignNotifying(this, m_server, server, &Phone::serverChanged);
}

void Phone::setActing(bool acting)
{
    assignNotifying(this, m_acting, acting, &Phone::actingChanged);
}

void Phone::setCallProblem(const std::optional<QString>& problem)
{
    assignNotifying(this, m_callProblem, problem, &Phone::callProblemChanged);
}

void Phone::setNote(const std::optional<QString>& note)
{
    // Each note is shown for its own while: a note set again, or another, starts the while anew.
    m_noteExpiry = note ? m_timers->schedule(noteLifetime, [this]() { setNote(std::nullopt); }) : nullptr;
    // The timer clears the note through this same setter, so expiry also emits noteChanged; a
    // cleared note replaces the timer with none.
    assignNotifying(this, m_note, note, &Phone::noteChanged);
}

void Phone::setCurrent(std::shared_ptr<halyard::Call> call)
{
    m_current = std::move(call);
    Q_EMIT currentChanged();
}

void Phone::setWanted(bool wanted)
{
    assignNotifying(this, m_wanted, wanted, &Phone::wantedChanged);
}

} // namespace corvane
