#pragma once

#include <QMainWindow>

class QAction;
class QMenu;
class UpdatePluginHost;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class RootView;

// The app's one window: its menus (the application menu with the app's information, the update check
// when the plug-in is there, and Quit; the Call menu) around the root view.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppModel& model, UpdatePluginHost& updates, QWidget* parent = nullptr);

    RootView* rootView() const { return m_root; }
    QMenu* applicationMenu() const { return m_appMenu; }
    QMenu* callMenu() const { return m_callMenu; }

    // Brings the window to the front.
    void bringForward();

private:
    RootView* m_root;
    QMenu* m_appMenu;
    QMenu* m_callMenu;
};

} // namespace corvane::ui
