/*
 * Adapts the app's Phone to the PhoneControls interface the office screens use: getters read the
 * phone anew on each call, actions pass straight to it, and five phone signals are forwarded as
 * changed().
 */
#include "Corvane/ui/PhoneEngineControls.h"

namespace corvane::ui {

PhoneEngineControls::PhoneEngineControls(Phone& phone, QObject* parent)
    : PhoneControls(parent)
    , m_phone(phone)
{
    for (auto changed : {&Phone::statusChanged, &Phone::callChanged, &Phone::serverChanged,
             &Phone::actingChanged, &Phone::currentChanged})
        connect(&m_phone, changed, this, &PhoneControls::changed);
}

PhoneEngineControls& PhoneEngineControls::of(Phone& phone)
{
    // Only a direct child of the phone counts, so each phone gets one controls object, made on the
    // first call and parented to the phone.
    if (auto* existing = phone.findChild<PhoneEngineControls*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new PhoneEngineControls(phone, &phone);
}

bool PhoneEngineControls::isReady() const
{
    return m_phone.status().kind == Phone::Status::Case::ready;
}

PhoneControls::ShownCall PhoneEngineControls::shown(const Phone::CallInfo& call)
{
    // ringing is true only while the call's state is ringing.
    return {call.id, call.incoming, call.state == Phone::CallInfo::State::ringing, call.name, call.number,
        call.since};
}

std::optional<PhoneControls::ShownCall> PhoneEngineControls::call() const
{
    const std::optional<Phone::CallInfo> call = m_phone.call();
    return call ? std::optional(shown(*call)) : std::nullopt;
}

bool PhoneEngineControls::hasVoiceCall() const
{
    // A voice call counts as in progress while the phone has a current call object.
    return m_phone.current() != nullptr;
}

bool PhoneEngineControls::canControl() const
{
    return m_phone.canControl();
}

void PhoneEngineControls::expectCallUntil(const QDateTime& until)
{
    m_phone.setExpecting(until);
}

void PhoneEngineControls::dial(const QString& number, const QString& name)
{
    m_phone.dial(number, name);
}

void PhoneEngineControls::transfer(const QString& target, bool askFirst)
{
    m_phone.transfer(target, askFirst);
}

} // namespace corvane::ui
