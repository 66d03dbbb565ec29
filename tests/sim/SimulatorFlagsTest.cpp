// The simulator's command line, run as `make run` runs it: the program itself and scripts/run-sim.
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs `program` with `arguments` until it ends (5 s at most) or, once it prints `until`, stops it.
Outcome runProgram(const QString& program, const QStringList& arguments, const QString& until = {})
{
    QProcess process;
    process.start(program, arguments);
    Outcome run;
    // If the program does not start within 5 s, the outcome keeps exitCode -1 and empty texts.
    if (!process.waitForStarted(5000))
        return run;
    if (!until.isEmpty()) {
        // Standard output is gathered chunk by chunk and the marker is searched in all of it so
        // far, so a marker split across two reads is still found; the loop also ends when 5 s pass
        // with no new output.
        while (!run.output.contains(until) && process.waitForReadyRead(5000))
            run.output += QString::fromUtf8(process.readAllStandardOutput());
        // terminate() only asks the program to stop; the wait below gives it up to 5 s.
        process.terminate();
    }
    process.waitForFinished(5000);
    // Appends whatever was printed after the loop, so the output holds everything read.
    run.output += QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    // The exit code counts only for a normal exit; a crash or a stop that Qt does not report as a
    // normal exit gives -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// Each refused value must end the program with exit code 2, the one error line naming its flag on
// standard error and nothing on standard output.
TEST(SimulatorFlags, BadValuesAreRefusedWithTheirFlagNamed)
{
    struct Case {
        QStringList flags;
        QString message;
    };
    const Case cases[] = {
        {{"--access-token-lifetime", "abc"},
            R"(corvane-sim: --access-token-lifetime takes a whole number of seconds from 1, not "abc")"},
        {{"--access-token-lifetime", "0"},
            R"(corvane-sim: --access-token-lifetime takes a whole number of seconds from 1, not "0")"},
        {{"--access-token-lifetime", "-5"},
            R"(corvane-sim: --access-token-lifetime takes a whole number of seconds from 1, not "-5")"},
        {{"--pbx-port", "http"}, R"(corvane-sim: --pbx-port takes a port from 0 to 65535, not "http")"},
        {{"--gateway-port", "70000"},
            R"(corvane-sim: --gateway-port takes a port from 0 to 65535, not "70000")"},
        {{"--fail", "GET:me"}, R"(corvane-sim: --fail takes METHOD:ROUTE:STATUS[:BODY], not "GET:me")"},
        {{"--update-port", "-1"}, R"(corvane-sim: --update-port takes a port from 0 to 65535, not "-1")"},
        {{"--update-signing", "maybe"},
            R"(corvane-sim: --update-signing takes good, wrong or none, not "maybe")"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the flags of its case, such as "--pbx-port http".
        SCOPED_TRACE(c.flags.join(u' ').toStdString());
        const Outcome run = runProgram(QStringLiteral(CORVANE_SIM_PROGRAM), c.flags);
        EXPECT_EQ(run.exitCode, 2);
        // Standard error must be exactly the message and one newline.
        EXPECT_EQ(run.errors, c.message + u'\n');
        EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
    }
}

TEST(SimulatorFlags, RunSimPassesTheFlagsAfterTheBuildFolderOn)
{
    // A build folder of its own, so that the update plug-in's configuration is written there.
    QTemporaryDir build;
    // A fresh build folder laid out with the tools and plug-in directories that run-sim is pointed
    // at.
    ASSERT_TRUE(QDir().mkpath(build.filePath("tools/corvane-sim"))
        && QDir().mkpath(build.filePath("lib/corvane/plugins")));
    // The program is linked into the folder rather than copied, under
    // tools/corvane-sim/corvane-sim.
    ASSERT_TRUE(
        QFile::link(QStringLiteral(CORVANE_SIM_PROGRAM), build.filePath("tools/corvane-sim/corvane-sim")));
    const QString script = QStringLiteral(CORVANE_SOURCE_DIR "/scripts/run-sim");

    // The flags after "--" reach the program, and its exit code 2 comes back through the script;
    // only containment is checked, so other text on standard error does not fail it.
    const Outcome refused = runProgram(script, {build.path(), "--", "--access-token-lifetime", "soon"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.errors.contains(
        R"(--access-token-lifetime takes a whole number of seconds from 1, not "soon")"))
        << refused.errors.toStdString();

    // Every port 0, and the run is stopped as soon as "Enrolment code:" is printed.
    const Outcome started = runProgram(script,
        {build.path(), "--", "--pbx-port", "0", "--gateway-port", "0", "--update-port", "0"},
        QStringLiteral("Enrolment code:"));
    EXPECT_TRUE(started.output.contains("PBX:            http://127.0.0.1:")) << started.output.toStdString();
    // With every port set to 0, ":8480" must appear nowhere in the output, which shows the flags
    // reached the program.
    EXPECT_FALSE(started.output.contains(":8480")) << started.output.toStdString();
    // The update plug-in's configuration must land in this build folder's plug-in directory.
    EXPECT_TRUE(QFile::exists(build.filePath("lib/corvane/plugins/CorvaneUpdater.conf")));
}

// Without --update-version the feed announces CORVANE_APP_VERSION; with it, the given value, in an
// output line ending "(version X)".
TEST(SimulatorFlags, TheUpdateFeedAnnouncesTheAppsOwnVersionUnlessTold)
{
    const struct {
        QStringList flags;
        QString announced;
    } cases[] = {
        {{}, QStringLiteral(CORVANE_APP_VERSION)},
        {{"--update-version", "9.9"}, QStringLiteral("9.9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.announced.toStdString());
        // Port 0 for every server, with the case's flags appended after them.
        const Outcome run = runProgram(QStringLiteral(CORVANE_SIM_PROGRAM),
            QStringList({"--pbx-port", "0", "--gateway-port", "0", "--update-port", "0"}) + c.flags,
            QStringLiteral("Enrolment code:"));
        EXPECT_TRUE(run.output.contains("(version " + c.announced + ")\n")) << run.output.toStdString();
    }
}

} // namespace
