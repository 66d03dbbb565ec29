#include "updater/UpdateUserDriver.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

namespace updater {

namespace {

using Failure = UpdateCheckOutcome::Failure;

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

} // namespace

UpdateUserDriver::UpdateUserDriver(PageOpener openPage, QObject* parent)
    : QObject(parent)
    , m_openPage(openPage ? std::move(openPage) : PageOpener(openInBrowser))
{
}

UpdateUserDriver::~UpdateUserDriver()
{
    delete m_dialog.data();
}

void UpdateUserDriver::show(const UpdateCheckOutcome& outcome)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    delete m_dialog.data();

    auto* dialog = new QMessageBox;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setWindowTitle(QStringLiteral("Software Update"));
    dialog->setTextFormat(Qt::PlainText);
    const QString current = outcome.current.toString();
    switch (outcome.kind) {
    case UpdateCheckOutcome::Kind::updateAvailable: {
        dialog->setIcon(QMessageBox::Information);
        dialog->setText(QStringLiteral("A new version of Corvane is available."));
        dialog->setInformativeText(QStringLiteral("Corvane %1 is available; you have %2.")
                                       .arg(outcome.feed->version.toString(), current));
        QPushButton* open = dialog->addButton(QStringLiteral("Open download page"), QMessageBox::AcceptRole);
        dialog->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        dialog->setDefaultButton(open);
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
    m_dialog = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace updater
