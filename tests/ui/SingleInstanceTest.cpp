// The program itself: one running app per session (a second `corvane` hands its link to the running one
// and ends), and what it prints.
#include "ShellScreens.h"

#include "Corvane/app/SingleInstance.h"
#include "Corvane/ui/Question.h"
#include "Corvane/ui/RootView.h"

#include "support/PrivateSessionBus.h"
#include "support/QtPrinters.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using corvane::SingleInstance;

namespace {

// The program's environment: the private bus, no screen.
QProcessEnvironment programEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), support::PrivateSessionBus::ensureRunning());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Runs the program with `arguments` on the private bus until it ends (the event loop runs meanwhile,
// so that this process can answer it); its exit code, or -1 when it did not end in time.
int runSecondInstance(const QStringList& arguments)
{
    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.start(QStringLiteral(CORVANE_PROGRAM), arguments);
    if (!program.waitForStarted())
        return -1;
    if (!QTest::qWaitFor([&program]() { return program.state() == QProcess::NotRunning; }, 10000)) {
        program.kill();
        program.waitForFinished();
        return -1;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

} // namespace

class SingleInstanceTest : public ShellOnSimulator {
protected:
    void SetUp() override
    {
        ShellOnSimulator::SetUp();
        bus = QDBusConnection::connectToBus(
            support::PrivateSessionBus::ensureRunning(), QStringLiteral("first"));
        ASSERT_TRUE(bus.isConnected());
    }
    void TearDown() override
    {
        ShellOnSimulator::TearDown();
        QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    }

    QDBusConnection bus {QString()};
};

TEST_F(SingleInstanceTest, SecondInstanceHandsItsLinkToTheRunningOneAndEnds)
{
    auto first = std::make_unique<SingleInstance>(bus);
    ASSERT_TRUE(first->claim());
    QObject::connect(first.get(), &SingleInstance::opened, model.get(), &corvane::AppModel::open);
    QSignalSpy activations(first.get(), &SingleInstance::activationRequested);
    QWidget window;
    corvane::ui::RootView root(*model, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !model->busy(); }));

    // Without a link: only brought forward.
    EXPECT_EQ(runSecondInstance({}), 0);
    EXPECT_EQ(activations.size(), 1);
    EXPECT_EQ(model->pendingLink(), std::nullopt);

    const QUrl link = pbx.enrollmentLink(pbx.issueEnrollmentToken());
    EXPECT_EQ(runSecondInstance({link.toString(QUrl::FullyEncoded)}), 0);
    EXPECT_EQ(activations.size(), 2);
    EXPECT_EQ(model->pendingLink(), link);
    ASSERT_NE(root.linkQuestion(), nullptr);
    EXPECT_TRUE(root.linkQuestion()->isVisible());
    EXPECT_EQ(root.linkQuestion()->title(), QStringLiteral("Link this computer to 127.0.0.1?"));

    // Once the first has gone, the name is free for the next.
    first.reset();
    SingleInstance next(bus);
    EXPECT_TRUE(next.claim());
}

// The app runs the voice library with its log at level none: from the start, not a line of it reaches
// standard output (the library logs as soon as the app makes its first object of it).
TEST(AppProgram, PrintsNothingOfTheVoiceLibraryFromItsStart)
{
    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.start(QStringLiteral(CORVANE_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    QDBusConnection bus = QDBusConnection::connectToBus(
        support::PrivateSessionBus::ensureRunning(), QStringLiteral("looking"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&bus] { return bus.interface()->isServiceRegistered(SingleInstance::defaultName).value(); }, 10000));
    QDBusConnection::disconnectFromBus(QStringLiteral("looking"));
    // A second instance is answered once the first runs its event loop, its model and window made.
    EXPECT_EQ(runSecondInstance({}), 0);
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished();
    }
    const QString printed = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_FALSE(printed.contains(QStringLiteral("TxClient"))) << printed.toStdString();
}
