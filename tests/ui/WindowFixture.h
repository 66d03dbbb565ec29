#pragma once

// The app's window as a user drives it: the main window (its menus around the root view) on the root
// model against corvane-sim (ShellFixture.h), shown and active. It opens on the link screen, or linked to
// the simulated office. Tests click, type and press keys in it with QTest and read what it shows;
// nothing is called on the screens that a user could not do.
//
// The phone runs on the scriptable WebRTC engine in virtual time, or, after useRealEngine() (as in
// WindowWithTheFarEnd), on the real engine in real time, so that a dialled call is answered by the
// gateway's far end and becomes the user's own call in the office.

#include "ShellFixture.h"

#include "Corvane/ui/CallView.h"
#include "Corvane/ui/DialView.h"
#include "Corvane/ui/LinkedView.h"
#include "Corvane/ui/MainWindow.h"
#include "Corvane/ui/RootView.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTemporaryDir>

#include <memory>

class UpdatePluginHost;

class WindowFixture : public ShellOnSimulator {
protected:
    WindowFixture();
    ~WindowFixture() override;

    void SetUp() override;
    void TearDown() override;

    // Shows the window at `size` and makes it active; its start ends on the link screen.
    void openWindow(const QSize& size = {460, 720});
    // Types the simulator's server and a fresh code on the link screen and clicks Link; waits until the
    // linked screen shows the profile and the line is ready.
    void linkInTheWindow();
    // Shows the window at `size`, links the device and waits until the line is ready, the office
    // (console, voicemail, phonebook) is in and the window has widened for the console.
    void openLinked(const QSize& size = {460, 720});

    corvane::ui::MainWindow& window() { return *m_window; }
    corvane::ui::RootView& root() { return *m_window->rootView(); }
    // The linked screen on show; fails the test when the window shows none.
    corvane::ui::LinkedView& linked();
    // The dial screen on show; fails the test when the call screen is there instead.
    corvane::ui::DialView& dialScreen();
    corvane::ui::CallView& callScreen();
    // The dial screen's field.
    QLineEdit& numberField();

    // The one visible button below `root` (the window unless given) that reads `name`, or is named so
    // for assistive technology.
    QAbstractButton& button(const QString& name);
    QAbstractButton& button(const QWidget& root, const QString& name);

    // A user's click on `target`, which must be visible and enabled. What the user clicks is never
    // deleted inside its own handler: the test fails when it is gone once the click returns.
    void click(QWidget& target);
    // A key pressed in `target`, once it has the keyboard focus; the same promise as click().
    void press(QWidget& target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A key pressed wherever the window's keyboard focus is, as for a menu's shortcut; the window must be
    // active. The same promise as click().
    void shortcut(Qt::Key key, Qt::KeyboardModifiers modifiers);
    // Clicks into `field` and types `text`.
    void type(QWidget& field, const QString& text);
    // Chooses the item `item` of the menu that `menuButton` opens, as a user does: opens it, then clicks
    // the item.
    void choose(QAbstractButton& menuButton, const QString& item);

    // Waits until the phone's call is in `state`; false when it never gets there.
    bool waitForCall(CallInfo::State state);
    // Waits until the screens show no call and the dial screen is back.
    bool waitForDialScreen();

private:
    QTemporaryDir m_noPlugins;
    std::unique_ptr<UpdatePluginHost> m_updates;
    std::unique_ptr<corvane::ui::MainWindow> m_window;
};

// The same window with the phone on the real WebRTC engine in real time: a dialled call is answered by
// corvane-sim's far end, and the office counts it as the user's own (so hold, park and transfer work).
class WindowWithTheFarEnd : public WindowFixture {
protected:
    void SetUp() override;

    // Waits until the dialled call is active and the office has its record (hold, park, transfer).
    bool waitForControl();
};
