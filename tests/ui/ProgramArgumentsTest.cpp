// The program's arguments: the link the desktop hands over is read, then wiped from the process's
// memory, where every local user could read it (/proc/<pid>/cmdline) for as long as the app runs.
#include "Corvane/app/OpenedLink.h"

#include "support/PrivateSecretService.h"
#include "support/PrivateSessionBus.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A link as the PBX's web page hands it to the desktop, with a one-use token no other user may read.
const QByteArray kToken = "enr_t0kenNoOtherUserMayRead";
const QByteArray kLink = "corvane://enroll?server=https%3A%2F%2Fpbx.corp.test&token=" + kToken;

// Argument strings in memory of their own, as a program's are.
class Arguments {
public:
    explicit Arguments(const std::vector<std::string>& texts)
        : m_texts(texts)
    {
        for (std::string& text : m_texts)
            m_argv.push_back(text.data());
    }
    int argc() const { return int(m_argv.size()); }
    char** argv() { return m_argv.data(); }
    // The bytes of argument `index` as they now are.
    const std::string& bytes(int index) const { return m_texts.at(index); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_argv;
};

} // namespace

TEST(ProgramArguments, TheLinkIsTakenAndEveryArgumentWiped)
{
    struct Case {
        std::vector<std::string> arguments;
        QUrl link;
    };
    const Case cases[] = {
        {{"corvane"}, QUrl()},
        {{"corvane", kLink.toStdString()}, QUrl(kLink)},
        {{"corvane", kLink.toStdString(), "extra"}, QUrl(kLink)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        Arguments arguments(c.arguments);
        EXPECT_EQ(corvane::takeOpenedLink(arguments.argc(), arguments.argv()), c.link);
        EXPECT_EQ(arguments.bytes(0), "corvane");
        for (int index = 1; index < arguments.argc(); ++index)
            EXPECT_EQ(arguments.bytes(index), std::string(c.arguments.at(index).size(), '\0'));
    }
}

TEST(ProgramArguments, TheRunningProgramShowsNoEnrolmentTokenToOtherUsers)
{
    support::PrivateSecretService::ensureRunning();
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), support::PrivateSessionBus::ensureRunning());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CORVANE_PROGRAM), {QString::fromLatin1(kLink)});
    ASSERT_TRUE(program.waitForStarted());

    // What any user reads of the program's command line, once the program has read its link (before
    // that, the kernel shows the arguments as they were given).
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(program.processId()));
    QByteArray seen;
    const bool wiped = QTest::qWaitFor(
        [&commandLine, &seen]() {
            if (!commandLine.open(QIODevice::ReadOnly))
                return false;
            seen = commandLine.readAll();
            commandLine.close();
            return seen.startsWith(CORVANE_PROGRAM) && !seen.contains(kToken);
        },
        20000);
    EXPECT_TRUE(wiped) << seen.replace('\0', ' ').toStdString();
    // Still running, with the link waiting for the user's answer.
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_FALSE(seen.contains("enroll"));

    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
    }
}
