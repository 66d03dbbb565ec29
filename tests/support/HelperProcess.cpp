/*
 * Helps tests run helper daemons in isolation. throwAwayEnvironment points HOME and the XDG
 * folders into a temporary root. startHelperProcess launches a program with such an environment
 * and ties its life to this process. stopHelperProcess ends it by terminating first and killing if
 * needed.
 */
#include "support/HelperProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <utility>

#include <signal.h>
#include <sys/prctl.h>

namespace support {

namespace {

// Used for each of the two waits in stopHelperProcess, so stopping can take up to 10 s.
constexpr int stopLimitMs = 5000;

} // namespace

QProcessEnvironment throwAwayEnvironment(const QTemporaryDir& root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [variable, folder] :
        {std::pair {"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
            {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}}) {
        const QString path = root.filePath(QLatin1String(folder));
        QDir().mkpath(path);
        // Owner-only access (0700), which the XDG base directory rules require of the runtime
        // folder.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QLatin1String(variable), path);
    }
    return environment;
}

std::unique_ptr<QProcess> startHelperProcess(
    const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment);
    process->setStandardErrorFile(QProcess::nullDevice());
    // The modifier runs in the child before exec, so the parent-death signal is set on the helper
    // itself.
    process->setChildProcessModifier([]() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process->start();
    return process;
}

void stopHelperProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(stopLimitMs))
        process.kill();
    // Also waits after a kill, so the ended process is reaped before returning.
    process.waitForFinished(stopLimitMs);
}

} // namespace support
