#pragma once

#include "updater/UpdateCheckOutcome.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace updater {

// What the user sees of the updater: one dialog at a time, owned here and not modal, over the app's main
// window, telling the outcome of a check; an available update's dialog opens its download page in the
// browser on request, and its default button is "Later". A check the user asked for comes to the front;
// a scheduled check's notice waits while another dialog is open and then comes up without taking the
// focus. Without a widget application (a console-only host) nothing is shown.
class UpdateUserDriver : public QObject {
    Q_OBJECT
public:
    // Opens a web page; the desktop's browser by default, a recorder in tests.
    using PageOpener = std::function<void(const QUrl&)>;

    explicit UpdateUserDriver(PageOpener openPage = {}, QObject* parent = nullptr);
    // Closes the dialog still open.
    ~UpdateUserDriver() override;

    // Shows the outcome, in place of any dialog still open; `userInitiated` when the user asked.
    void show(const UpdateCheckOutcome& outcome, bool userInitiated = true);

    // The dialog on screen; null when none is.
    QMessageBox* dialog() const { return m_dialog; }

private:
    // Shows the waiting notice once no other dialog is open.
    void showWhenFree();

    PageOpener m_openPage;
    QPointer<QMessageBox> m_dialog;
    // Looks again, while a notice waits for another dialog to close.
    QTimer m_waiting;
};

} // namespace updater
