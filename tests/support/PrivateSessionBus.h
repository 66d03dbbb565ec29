#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

namespace support {

// A D-Bus session bus of this test process's own, in throw-away HOME and XDG folders. It points
// DBUS_SESSION_BUS_ADDRESS at that bus before anything in the process first connects to a session bus,
// so tests never touch the user's session, and test processes running in parallel each have their
// own. Started on first use, stopped when the test program ends (and by the kernel, should the test
// process die first).
class PrivateSessionBus {
public:
    // The bus's address. Throws std::runtime_error when the bus can't be started.
    static QString ensureRunning();

    // Starts a helper program on the bus (with the bus's environment); it is stopped before the bus.
    // `input` is written to its standard input, which is then closed. Throws when it can't start.
    static QProcess& startHelper(
        const QString& program, const QStringList& arguments, const QByteArray& input = {});
    // Runs `cleanUp` when the test program ends, before the helpers and the bus stop (last added, first run).
    static void atStop(std::function<void()> cleanUp);
};

} // namespace support
