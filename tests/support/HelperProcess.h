#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace support {

// How tests and benchmarks run the daemons they need (a session bus, a keyring, a sound server, the
// simulator) without touching the user's.

// This process's environment with HOME and the XDG data, configuration, cache, state and runtime
// folders in `root`, each made there and open to this user only.
QProcessEnvironment throwAwayEnvironment(const QTemporaryDir& root);

// Starts `program` with `environment`, its standard error discarded. Should this process die first, the
// kernel ends it. Whether it started is the caller's to check.
std::unique_ptr<QProcess> startHelperProcess(
    const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);

// Asks a helper to end, and kills it when it has not within a few seconds. Nothing once it has ended.
void stopHelperProcess(QProcess& process);

} // namespace support
