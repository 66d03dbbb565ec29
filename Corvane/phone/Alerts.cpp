/*
 * Turns an incoming call into a silent critical notice and a window request; each step is skipped
 * when its notifier or windows is null.
 */
#include "Corvane/phone/Alerts.h"

namespace corvane {

Alerts::Alerts(std::shared_ptr<Notifier> notifier, std::shared_ptr<AppWindows> windows)
    : m_notifier(std::move(notifier))
    , m_windows(std::move(windows))
{
}

bool Alerts::appIsActive() const
{
    return m_windows && m_windows->isActive();
}

void Alerts::incomingCall()
{
    // The user is already looking at the app, so neither a notice nor an activation request is
    // made.
    if (appIsActive())
        return;
    if (m_notifier) {
        Notice notice;
        notice.identifier = incomingCallIdentifier;
        notice.title = QStringLiteral("Incoming call");
        notice.body = QStringLiteral("Open Corvane to answer.");
        notice.urgency = Notice::Urgency::critical;
        notice.silent = true;
        m_notifier->post(notice);
    }
    // Still asked for with no notifier, so the windows can come forward without a notice.
    if (m_windows)
        m_windows->requestActivation();
}

void Alerts::withdrawIncomingCall()
{
    if (m_notifier)
        m_notifier->remove({incomingCallIdentifier});
}

} // namespace corvane
