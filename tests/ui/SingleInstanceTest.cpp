// One running app per session: a second `corvane` hands its link to the running one and ends.
#include "ShellScreens.h"

#include "Corvane/app/SingleInstance.h"
#include "Corvane/ui/Question.h"
#include "Corvane/ui/RootView.h"

#include "support/PrivateSessionBus.h"
#include "support/QtPrinters.h"

#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using corvane::SingleInstance;

namespace {

// Runs the program with `arguments` on the private bus until it ends (the event loop runs meanwhile,
// so that this process can answer it); its exit code, or -1 when it did not end in time.
int runSecondInstance(const QStringList& arguments)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), support::PrivateSessionBus::ensureRunning());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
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
