// scripts/install-deps on the machines it meets: run in a folder of stand-in commands (dpkg-query,
// apt-get, sudo, id) that record how they were called, so that nothing is installed.
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One machine as the script will meet it. A uid of 0 acts as root.
struct Machine {
    const char* name;
    bool hasApt; // dpkg-query and apt-get
    bool hasSudo;
    int uid;
    QString missing; // packages dpkg-query says are not installed
    int lockedUpdates; // how many `apt-get update` runs fail as if apt were locked
};

// An exitCode of -1 means the script timed out or did not exit normally.
struct Outcome {
    int exitCode = -1;
    QString output;
    QString errors;
    QStringList calls;
};

// ASSERT_TRUE in this void helper only ends the helper, so a failed open is reported and the test
// carries on.
void writeCommand(const QString& path, const QString& body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("#!/bin/bash\n" + body).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

Outcome install(const Machine& machine)
{
    QTemporaryDir dir;
    const QString bin = dir.filePath("bin");
    QDir().mkpath(bin);
    for (const char* tool : {"bash", "cat", "env", "grep"})
        QFile::link(QStandardPaths::findExecutable(tool), bin + "/" + tool);
    const QString calls = dir.filePath("calls");
    writeCommand(bin + "/id", QStringLiteral("echo %1\n").arg(machine.uid));
    if (machine.hasApt) {
        writeCommand(bin + "/dpkg-query",
            "for p in $MISSING; do [ \"$p\" = \"${@: -1}\" ] && exit 1; done\necho 'install ok installed'\n");
        writeCommand(bin + "/apt-get",
            "echo \"apt-get[$DEBIAN_FRONTEND] $*\" >> \"$CALLS\"\n"
            "if [[ \" $* \" == *' update '* ]]; then\n"
            "  n=$(cat \"$CALLS.updates\" 2>/dev/null || echo 0); echo $((n + 1)) > \"$CALLS.updates\"\n"
            "  [ \"$n\" -lt \"$LOCKED_UPDATES\" ] && { echo 'E: Could not get lock' >&2; exit 100; }\n"
            "fi\nexit 0\n");
    }
    if (machine.hasSudo)
        writeCommand(bin + "/sudo", "echo \"sudo $*\" >> \"$CALLS\"\nexec \"$@\"\n");

    QProcess process;
    // The environment starts empty instead of inheriting, so the script sees only these four
    // variables.
    QProcessEnvironment environment;
    environment.insert("PATH", bin);
    environment.insert("CALLS", calls);
    environment.insert("MISSING", machine.missing);
    environment.insert("LOCKED_UPDATES", QString::number(machine.lockedUpdates));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CORVANE_SOURCE_DIR "/scripts/install-deps"), {});
    Outcome outcome;
    // A run that does not finish within 10 seconds returns the default outcome, with exitCode -1.
    if (!process.waitForFinished(10000))
        return outcome;
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.output = QString::fromUtf8(process.readAllStandardOutput());
    outcome.errors = QString::fromUtf8(process.readAllStandardError());
    QFile log(calls);
    if (log.open(QIODevice::ReadOnly))
        outcome.calls = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return outcome;
}

// "[noninteractive]" records that DEBIAN_FRONTEND reached apt-get set to noninteractive.
const QString update = QStringLiteral("apt-get[noninteractive] -o DPkg::Lock::Timeout=300 -qq update");
const QString installCoturn = QStringLiteral(
    "apt-get[noninteractive] -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends coturn");

TEST(InstallDeps, InstallsWhatIsMissingOrSaysPlainlyWhyItCannot)
{
    struct Case {
        Machine machine;
        int exitCode;
        QStringList calls;
        QStringList errorsSay;
    };
    // With one locked update, the update is retried and coturn is installed. With two, the script
    // exits with apt's 100 and never installs. Through sudo, each call is logged first by sudo and
    // then by apt-get, which runs through env.
    const Case cases[] = {
        {{"everything installed", true, false, 1000, "", 0}, 0, {}, {}},
        {{"root, apt locked once", true, false, 0, "coturn", 1}, 0, {update, update, installCoturn}, {}},
        {{"root, apt locked twice", true, false, 0, "coturn", 2}, 100, {update, update}, {}},
        {{"user with sudo", true, true, 1000, "coturn", 0}, 0,
            {"sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -qq update", update,
                "sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq "
                "--no-install-recommends coturn",
                installCoturn},
            {}},
        {{"user without sudo", true, false, 1000, "coturn", 0}, 1, {},
            {"install-deps: installing coturn needs root, and sudo is not installed",
                "run scripts/install-deps as root"}},
        {{"no apt or dpkg", false, false, 1000, "", 0}, 1, {},
            {"install-deps: this script installs packages on Debian 12 with apt and dpkg", "qt6-base-dev",
                "gstreamer1.0-nice", "coturn"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine.name);
        const Outcome outcome = install(c.machine);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.errors.toStdString();
        EXPECT_EQ(outcome.calls, c.calls);
        for (const QString& text : c.errorsSay) {
            EXPECT_TRUE(outcome.errors.contains(text)) << outcome.errors.toStdString();
        }
        // When nothing is missing on an apt machine, the script must print nothing at all, on
        // either stream.
        if (c.machine.missing.isEmpty() && c.machine.hasApt) {
            EXPECT_TRUE(outcome.output.isEmpty() && outcome.errors.isEmpty())
                << "nothing to do is said quietly";
        }
    }
}

} // namespace
