/*
 * Builds the single main window: the root view as its central widget, an application menu with
 * About, the update commands and Quit, and the Call menu that CallCommands installs on the menu
 * bar, at a starting size of 460 × 720.
 */
#include "Corvane/ui/MainWindow.h"

#include "Corvane/app/AppModel.h"
#include "Corvane/app/CallCommands.h"
#include "Corvane/app/UpdateCommands.h"
#include "Corvane/ui/RootView.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>

namespace corvane::ui {

MainWindow::MainWindow(AppModel& model, UpdatePluginHost& updates, QWidget* parent)
    : QMainWindow(parent)
    , m_root(new RootView(model, this))
    , m_appMenu(menuBar()->addMenu(QStringLiteral("&Corvane")))
{
    setWindowTitle(QStringLiteral("Corvane"));
    setCentralWidget(m_root);

    QAction* about = m_appMenu->addAction(QStringLiteral("About Corvane"), this, [this]() {
        QMessageBox::about(this, QStringLiteral("About Corvane"),
            QStringLiteral("Corvane %1\nCalls and the office console of your extension.")
                .arg(AppModel::versionString()));
    });
    // Qt uses the About and Quit roles to move these actions to the platform's own application
    // menu where there is one, such as on macOS.
    about->setMenuRole(QAction::AboutRole);
    m_appMenu->addSeparator();
    QAction* quit = m_appMenu->addAction(QStringLiteral("Quit Corvane"), qApp, &QApplication::quit);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    UpdateCommands {updates}.install(*m_appMenu, about);
    m_callMenu = CallCommands {model.phone()}.install(*menuBar());

    resize(460, 720);
}

void MainWindow::bringForward()
{
    // showNormal first, because raise and activateWindow do not restore a minimised window.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

} // namespace corvane::ui
