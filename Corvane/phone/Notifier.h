#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace corvane {

// One notification of the app on the desktop.
struct Notice {
    enum class Urgency { low, normal, critical };

    // The app's name for it: posting again under the same identifier replaces the one shown.
    QString identifier;
    QString title;
    QString body;
    // Critical for a time-sensitive notice: the desktop keeps it up until the user acts on it.
    Urgency urgency = Urgency::normal;
    // How long the desktop shows it; none leaves that to the desktop.
    std::optional<std::chrono::milliseconds> timeout;
    // The app's own data about the notice; it stays in the app and is never sent to the desktop.
    QVariantMap userInfo;
    // The desktop plays no sound of its own for it (the app may be ringing already).
    bool silent = false;
};

// Where the app's notifications go: posted, listed while they are up, and withdrawn. The app has one,
// shared by the phone (the incoming call) and the alerts inbox.
class Notifier {
public:
    virtual ~Notifier() = default;

    virtual void post(const Notice& notice) = 0;
    // The notices this notifier posted that are still up (neither withdrawn nor closed on the desktop),
    // in the order they were posted.
    virtual QList<Notice> delivered() const = 0;
    // Withdraws the notices with these identifiers; unknown ones are passed over.
    virtual void remove(const QStringList& identifiers) = 0;
    // Withdraws every notice this notifier posted.
    virtual void removeAll() = 0;
};

} // namespace corvane
