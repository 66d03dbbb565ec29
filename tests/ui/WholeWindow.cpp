#include "WholeWindow.h"

#include "EngineTestPeer.h"
#include "Screens.h"

#include "Corvane/phone/MicrophonePermission.h"
#include "Corvane/ui/LinkView.h"
#include "Corvane/ui/LinkedView.h"
#include "Corvane/ui/RootView.h"

#include <Halyard/gst/GstPeerConnectionFactory.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

void WholeWindowOnSimulator::TearDown()
{
    window.reset();
    updates.reset();
    ShellOnSimulator::TearDown();
}

void WholeWindowOnSimulator::useRealEngine()
{
    const halyard::GstEngineOptions options = halyard::test::EngineTestPeer::loopbackOptions();
    Phone::Environment real = environment();
    real.voice.media.engine = std::make_shared<halyard::GstPeerConnectionFactory>(options);
    real.voice.media.timers = halyard::TimerFactory::system();
    real.voice.media.clock = halyard::Clock::system();
    real.clock = halyard::Clock::system();
    real.microphone = std::make_shared<corvane::AudioInputPermission>(options);
    model = std::make_unique<corvane::AppModel>(unlinkedClient(), notifier, real);
    gateway.farEnd().ringMs = 100;
}

void WholeWindowOnSimulator::openWindow(const QSize& size)
{
    updates = std::make_unique<UpdatePluginHost>(noPlugins.path());
    window = std::make_unique<corvane::ui::MainWindow>(*model, *updates);
    window->resize(size);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(waitFor([this]() { return root().current() == root().linkView() && !model->busy(); }))
        << "the window never showed the link screen";
}

void WholeWindowOnSimulator::linkInTheWindow()
{
    corvane::ui::LinkView& link = *root().linkView();
    auto* server = link.findChild<QLineEdit*>(QStringLiteral("server"));
    auto* code = link.findChild<QLineEdit*>(QStringLiteral("code"));
    ASSERT_TRUE(server && code);
    server->clear();
    code->clear();
    QTest::keyClicks(server, pbx.url().toString());
    QTest::keyClicks(code, pbx.issueEnrollmentCode());
    click(link, QStringLiteral("Link"));
    ASSERT_TRUE(waitFor([this]() { return root().current() == root().linkedView() && model->state().me; }))
        << "the window never showed the linked screen";
    ASSERT_TRUE(waitFor([this]() { return model->phone().status() == Status::ready(); }))
        << "the line never got ready";
}

QAbstractButton* WholeWindowOnSimulator::onlyButton(const QWidget& below, const QString& name)
{
    const QList<QAbstractButton*> found = screens::buttonsNamed(below, name);
    EXPECT_EQ(found.size(), 1) << "buttons named " << name.toStdString();
    return found.size() == 1 ? found.first() : nullptr;
}

void WholeWindowOnSimulator::click(const QWidget& below, const QString& name)
{
    if (QAbstractButton* button = onlyButton(below, name)) {
        EXPECT_TRUE(button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
}
