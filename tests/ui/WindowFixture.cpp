/*
 * Drives the app's main window as a user would, on the model and simulated office that
 * ShellOnSimulator sets up. openWindow builds an UpdatePluginHost on an empty temporary directory
 * and a MainWindow given that host and the model. linkInTheWindow and openLinked then carry the
 * window from the link screen to a linked screen whose office has loaded. The screen accessors
 * look up the current screen through root() on every call, so they always find whichever dial or
 * call screen is on show. click, press, shortcut and choose send real QTest input and check that
 * the widget they hit survived its own handler.
 */
#include "WindowFixture.h"

#include "Screens.h"

#include "Corvane/app/UpdatePluginHost.h"
#include "Corvane/ui/LinkView.h"
#include "Corvane/ui/WindowFit.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

WindowFixture::WindowFixture() = default;

WindowFixture::~WindowFixture() = default;

void WindowFixture::SetUp()
{
    ShellOnSimulator::SetUp();
    // A fresh QTemporaryDir is empty, so the update host gets a plugin path holding no plugins; if
    // the directory could not be made, the test stops here.
    ASSERT_TRUE(m_noPlugins.isValid());
}

void WindowFixture::TearDown()
{
    // The window was built with the update host, so it is destroyed before the host, and both
    // before the base fixture tears down the model they were given.
    m_window.reset();
    m_updates.reset();
    ShellOnSimulator::TearDown();
}

void WindowFixture::openWindow(const QSize& size)
{
    m_updates = std::make_unique<UpdatePluginHost>(m_noPlugins.path());
    m_window = std::make_unique<corvane::ui::MainWindow>(*model, *m_updates);
    m_window->resize(size);
    m_window->show();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    // Requiring !model->busy() as well as the link screen means start-up work has finished before
    // a test begins to type.
    ASSERT_TRUE(waitFor([this]() { return root().current() == root().linkView() && !model->busy(); }))
        << "the window never showed the link screen";
}

void WindowFixture::linkInTheWindow()
{
    corvane::ui::LinkView& link = *root().linkView();
    const struct {
        const char* field;
        QString text;
    } fields[] = {
        {"server", pbx.url().toString()},
        {"code", pbx.issueEnrollmentCode()},
    };
    // Each field is found by its object name, so a renamed field fails with that name in the
    // message rather than crashing.
    for (const auto& f : fields) {
        auto* field = link.findChild<QLineEdit*>(QString::fromLatin1(f.field));
        ASSERT_NE(field, nullptr) << f.field;
        // What the field held before is selected, and typed over.
        click(*field);
        QTest::keySequence(field, QKeySequence::SelectAll);
        QTest::keyClicks(field, f.text);
        ASSERT_EQ(field->text(), f.text) << f.field;
    }
    click(button(link, QStringLiteral("Link")));
    // Both the linked screen and model->state().me must be present; the line's readiness is a
    // separate wait that follows.
    ASSERT_TRUE(waitFor([this]() { return root().current() == root().linkedView() && model->state().me; }))
        << "the window never showed the linked screen";
    ASSERT_TRUE(waitFor([this]() { return model->phone().status() == Status::ready(); }))
        << "the line never got ready";
}

void WindowFixture::openLinked(const QSize& size)
{
    ASSERT_NO_FATAL_FAILURE(openWindow(size));
    linkReady();
    // All three parts of the office (console, voicemail, phonebook) must have arrived; one late
    // part keeps the wait going.
    ASSERT_TRUE(waitFor([this]() {
        return model->board().console() && model->mailbox().voicemail() && model->directory().phonebook();
    })) << "the office never came in";
    ASSERT_TRUE(waitFor([this]() { return linked().dialView() && linked().dialView()->isVisible(); }));
    // The window widens for the console a moment after it came.
    ASSERT_TRUE(waitFor([this]() {
        // The width and the two-column arrangement are checked together, so every test that uses
        // openLinked starts in the wide layout.
        return m_window->width() >= corvane::ui::WindowFit::wideMinimum.width()
            && linked().arrangement() == corvane::ui::LinkedView::Arrangement::twoColumns;
    }));
}

corvane::ui::LinkedView& WindowFixture::linked()
{
    corvane::ui::LinkedView* shown = root().linkedView();
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void; the
    // failure is still recorded with its message.
    EXPECT_NE(shown, nullptr) << "the window shows no linked screen";
    return *shown;
}

corvane::ui::DialView& WindowFixture::dialScreen()
{
    corvane::ui::DialView* dial = linked().dialView();
    EXPECT_NE(dial, nullptr) << "the window shows no dial screen";
    return *dial;
}

corvane::ui::CallView& WindowFixture::callScreen()
{
    corvane::ui::CallView* call = linked().callView();
    EXPECT_NE(call, nullptr) << "the window shows no call screen";
    return *call;
}

QLineEdit& WindowFixture::numberField()
{
    // The field is looked up afresh on each call, so after Hang up it is the new dial screen's
    // field.
    return *dialScreen().findChild<QLineEdit*>(QStringLiteral("number"));
}

QAbstractButton& WindowFixture::button(const QString& name)
{
    return button(*m_window, name);
}

QAbstractButton& WindowFixture::button(const QWidget& root, const QString& name)
{
    const QList<QAbstractButton*> found = screens::buttonsNamed(root, name);
    // Any count other than one is reported. With several matches the first is still returned; with
    // none, the exception ends the test, since no reference can be returned.
    EXPECT_EQ(found.size(), 1) << "buttons named \"" << name.toStdString() << "\"";
    if (found.isEmpty())
        throw std::runtime_error("no button named " + name.toStdString());
    return *found.constFirst();
}

void WindowFixture::click(QWidget& target)
{
    ASSERT_TRUE(target.isVisible()) << target.objectName().toStdString() << " is not on screen";
    ASSERT_TRUE(target.isEnabled()) << target.objectName().toStdString() << " is disabled";
    // The QPointer turns null if the target is deleted while its click is handled, for instance by
    // a button that replaces its own screen.
    const QPointer<QWidget> clicked(&target);
    QTest::mouseClick(&target, Qt::LeftButton);
    EXPECT_TRUE(clicked) << "a widget was deleted inside its own click";
}

void WindowFixture::press(QWidget& target, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Keys go where the keyboard focus is.
    ASSERT_TRUE(QTest::qWaitFor([&target]() { return target.hasFocus(); }, 2000))
        << target.objectName().toStdString() << " never had the keyboard focus; the window "
        << (QApplication::activeWindow() == m_window.get() ? "is" : "is not") << " active, the focus in "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    const QPointer<QWidget> pressed(&target);
    // The key goes to `target` only after the wait above, which allows up to 2000 ms for focus to
    // arrive.
    QTest::keyClick(&target, key, modifiers);
    EXPECT_TRUE(pressed) << "a widget was deleted inside its own key press";
}

void WindowFixture::shortcut(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    ASSERT_EQ(QApplication::activeWindow(), m_window.get()) << "keys go to the active window";
    QWidget* focused = QApplication::focusWidget();
    // Goes to the focused widget when it lies inside the window, and otherwise to the window
    // itself, so the shortcut still reaches the window when focus is null or elsewhere.
    QWidget& target = focused && m_window->isAncestorOf(focused) ? *focused : *m_window;
    const QPointer<QWidget> pressed(&target);
    QTest::keyClick(&target, key, modifiers);
    EXPECT_TRUE(pressed) << "a widget was deleted inside its own key press";
}

void WindowFixture::type(QWidget& field, const QString& text)
{
    click(field);
    QTest::keyClicks(&field, text);
}

void WindowFixture::choose(QAbstractButton& menuButton, const QString& item)
{
    // A push button's own menu runs a loop of its own when clicked: it is opened where the click would
    // open it instead. A button that pops its menu up by hand is clicked.
    QMenu* menu = screens::menuOf(&menuButton);
    ASSERT_NE(menu, nullptr) << "the button opens no menu";
    if (qobject_cast<QPushButton*>(&menuButton) && static_cast<QPushButton&>(menuButton).menu())
        menu->popup(menuButton.mapToGlobal(QPoint(0, menuButton.height())));
    else
        click(menuButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* action = screens::menuItem(*menu, item);
    ASSERT_NE(action, nullptr) << "the menu has no item " << item.toStdString();
    ASSERT_TRUE(action->isEnabled()) << item.toStdString() << " is disabled";
    // The click lands at the centre of the item's rectangle, in the menu's own coordinates.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    EXPECT_FALSE(menu->isVisible()) << "the menu stayed open";
}

bool WindowFixture::waitForCall(CallInfo::State state)
{
    return QTest::qWaitFor(
        [this, state]() {
            const std::optional<CallInfo> call = model->phone().call();
            return call && call->state == state && linked().callView();
        },
        15000);
}

bool WindowFixture::waitForDialScreen()
{
    return waitFor([this]() { return !model->phone().call() && linked().dialView(); });
}

void WindowWithTheFarEnd::SetUp()
{
    WindowFixture::SetUp();
    // The base fixture's setup runs first; only then is the phone moved to the real engine.
    useRealEngine();
}

bool WindowWithTheFarEnd::waitForControl()
{
    // The && short-circuits: if the call never becomes active, the second 15-second wait for
    // control is skipped.
    return waitForCall(CallInfo::State::active)
        && QTest::qWaitFor([this]() { return model->phone().canControl(); }, 15000);
}
