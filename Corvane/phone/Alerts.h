#pragma once

#include "Corvane/phone/AppWindows.h"
#include "Corvane/phone/Notifier.h"

#include <memory>

namespace corvane {

// Tells the user of an incoming call while the app is not in front: one desktop notification, and a
// request to bring the app's windows forward. The call itself is answered in the app; the app takes no
// action when the user acts on the notification.
class Alerts {
public:
    // The notification's identifier: every incoming call posts under it, so at most one is shown.
    static inline const QString incomingCallIdentifier = QStringLiteral("incoming-call");

    // `notifier`: the app's one notifier (none: nothing is posted).
    Alerts(std::shared_ptr<Notifier> notifier, std::shared_ptr<AppWindows> windows);

    // One of the app's windows is in front and active.
    bool appIsActive() const;
    // Unless the app is in front: posts "Incoming call" / "Open Corvane to answer." (critical urgency,
    // silent: the ringtone plays in the app) and asks for the app's windows to come forward.
    void incomingCall();
    // Withdraws the incoming-call notification, whether or not one is up.
    void withdrawIncomingCall();

private:
    std::shared_ptr<Notifier> m_notifier;
    std::shared_ptr<AppWindows> m_windows;
};

} // namespace corvane
