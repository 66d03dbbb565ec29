#pragma once

// The app's whole window (the main window: its menus around the root view) on the root model against
// corvane-sim, driven as a user drives it: QTest clicks and keys on what the window shows.

#include "ShellScreens.h"

#include "Corvane/app/UpdatePluginHost.h"
#include "Corvane/ui/MainWindow.h"

#include <QTemporaryDir>

#include <memory>

class QAbstractButton;

namespace corvane::ui {
class RootView;
}

class WholeWindowOnSimulator : public ShellOnSimulator {
protected:
    void TearDown() override;

    // The phone on the app's own WebRTC engine, in real time, restricted to 127.0.0.1 (for calls with
    // the simulator's far end). Before openWindow().
    void useRealEngine();
    // Shows the window at `size` and makes it active; its start ends on the link screen.
    void openWindow(const QSize& size = {460, 720});
    // Types the simulator's server and a fresh code on the link screen and presses Link; waits until the
    // linked screen shows the profile and the line is ready.
    void linkInTheWindow();

    corvane::ui::RootView& root() const { return *window->rootView(); }
    // The one visible button below `below` named `name` (its text, or an icon button's accessible name);
    // null, with a failure, when there is not exactly one.
    static QAbstractButton* onlyButton(const QWidget& below, const QString& name);
    // Clicks it with the mouse.
    static void click(const QWidget& below, const QString& name);

    QTemporaryDir noPlugins;
    std::unique_ptr<UpdatePluginHost> updates;
    std::unique_ptr<corvane::ui::MainWindow> window;
};
