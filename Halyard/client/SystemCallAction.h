#pragma once

#include <QDateTime>
#include <QUuid>

namespace halyard {

// A request of the desktop's system call service about one call (answer it, end it, ...), which the
// receiver settles once: fulfilled when done, failed otherwise. Linux has no such service: the
// application never makes one, and the paths that take an action stay idle there.
class SystemCallAction {
public:
    virtual ~SystemCallAction() = default;

    // The system's id of the call the action is about.
    virtual QUuid callUUID() const = 0;
    // Fulfilled or failed already.
    virtual bool isComplete() const = 0;
    // When the system gives up on the action.
    virtual QDateTime timeoutDate() const = 0;
    virtual void fulfill() = 0;
    virtual void fail() = 0;
};

// Fulfils `action` when `ok`, else fails it; an action complete already is left alone.
inline void settle(SystemCallAction& action, bool ok)
{
    if (action.isComplete())
        return;
    if (ok)
        action.fulfill();
    else
        action.fail();
}

} // namespace halyard
