/*
 * Turns a check outcome into a non-modal message box over the visible main window and keeps at
 * most one through `m_dialog`. That QPointer becomes null once the box deletes itself on close.
 * `show` drops any earlier box and any waiting notice, then builds the text and buttons for the
 * outcome's kind. A box the user asked for is raised at once. A scheduled notice goes to
 * `showWhenFree`, which polls through the single-shot `m_waiting` timer until no modal widget is
 * active. Download pages go through the injected opener.
 */
#include "updater/UpdateUserDriver.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

namespace updater {

namespace {

using Failure = UpdateCheckOutcome::Failure;

// The final empty string covers a value outside the enum, which would leave the detail blank.
QString failureDetail(Failure failure)
{
    switch (failure) {
    case Failure::notConfigured:
        return QStringLiteral("Update checks are not set up for this copy of Corvane.");
    case Failure::unreachable:
        return QStringLiteral("The update server could not be reached. Try again later.");
    case Failure::untrustedServer:
        return QStringLiteral("The update server's certificate is not trusted.");
    case Failure::unverified:
        return QStringLiteral("The update information could not be verified.");
    }
    return {};
}

void openInBrowser(const QUrl& page)
{
    QDesktopServices::openUrl(page);
}

// The app's main window, which the dialogs belong to; none while the app shows none.
QWidget* mainWindow()
{
    // Only a visible QMainWindow counts; with none, the dialog has no parent and stands alone.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(window) && window->isVisible())
            return window;
    }
    return nullptr;
}

// How often a waiting notice looks whether the other dialog has gone.
constexpr int waitingLookMs = 500;

} // namespace

// An empty opener falls back to the desktop browser, so `m_openPage` is callable when a button
// needs it.
UpdateUserDriver::UpdateUserDriver(PageOpener openPage, QObject* parent)
    : QObject(parent)
    , m_openPage(openPage ? std::move(openPage) : PageOpener(openInBrowser))
{
    // Single-shot: each timeout runs `showWhenFree` once, and it re-arms the timer itself while it
    // is still blocked.
    m_waiting.setSingleShot(true);
    m_waiting.setInterval(waitingLookMs);
    connect(&m_waiting, &QTimer::timeout, this, &UpdateUserDriver::showWhenFree);
}

UpdateUserDriver::~UpdateUserDriver()
{
    // Null when the user already closed the box, because it deletes itself on close.
    delete m_dialog.data();
}

void UpdateUserDriver::show(const UpdateCheckOutcome& outcome, bool userInitiated)
{
    // A console-only core application cannot create widgets, so nothing is built.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Stopping the timer first keeps a replaced notice from popping up later.
    m_waiting.stop();
    delete m_dialog.data();

    auto* dialog = new QMessageBox(mainWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setWindowTitle(QStringLiteral("Software Update"));
    // Plain text keeps version strings that come from the feed from being read as markup.
    dialog->setTextFormat(Qt::PlainText);
    const QString current = outcome.current.toString();
    switch (outcome.kind) {
    case UpdateCheckOutcome::Kind::updateAvailable: {
        dialog->setIcon(QMessageBox::Information);
        dialog->setText(QStringLiteral("A new version of Corvane is available."));
        dialog->setInformativeText(QStringLiteral("Corvane %1 is available; you have %2.")
                                       .arg(outcome.feed->version.toString(), current));
        QPushButton* open = dialog->addButton(QStringLiteral("Open download page"), QMessageBox::AcceptRole);
        // Return or a stray click on the default never opens a browser.
        QPushButton* later = dialog->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        dialog->setDefaultButton(later);
        dialog->setEscapeButton(later);
        // The page is copied into the lambda because `outcome` does not outlive this call; only
        // the Open button runs the opener.
        connect(dialog, &QMessageBox::buttonClicked, this,
            [this, open, page = outcome.feed->downloadPage](QAbstractButton* clicked) {
                if (clicked == open)
                    m_openPage(page);
            });
        break;
    }
    case UpdateCheckOutcome::Kind::upToDate:
        dialog->setIcon(QMessageBox::Information);
        dialog->setText(QStringLiteral("Corvane is up to date."));
        dialog->setInformativeText(
            QStringLiteral("You have version %1; no newer version is available.").arg(current));
        dialog->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        break;
    case UpdateCheckOutcome::Kind::failed:
        dialog->setIcon(QMessageBox::Warning);
        dialog->setText(QStringLiteral("Corvane could not check for updates."));
        dialog->setInformativeText(failureDetail(outcome.failure));
        dialog->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        break;
    }
    // Set before showing, because `showWhenFree` finds the box only through this pointer.
    m_dialog = dialog;
    if (userInitiated) {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    // Nobody asked: the notice takes no focus from whatever the user is doing.
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    // Shows now or waits, without taking the focus.
    showWhenFree();
}

void UpdateUserDriver::showWhenFree()
{
    // The box may have been deleted while the notice waited; then polling stops.
    if (!m_dialog)
        return;
    // While a modal dialog is open, the notice looks again 500 ms later and repeats until that
    // dialog is gone.
    if (QApplication::activeModalWidget()) {
        m_waiting.start();
        return;
    }
    m_dialog->show();
}

} // namespace updater
