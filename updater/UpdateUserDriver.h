#pragma once

#include "updater/UpdateCheckOutcome.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

namespace updater {

// What the user sees of the updater: one dialog at a time, owned here and not modal, telling the outcome
// of a check; an available update's dialog opens its download page in the browser on request. Without a
// widget application (a console-only host) nothing is shown.
class UpdateUserDriver : public QObject {
    Q_OBJECT
public:
    // Opens a web page; the desktop's browser by default, a recorder in tests.
    using PageOpener = std::function<void(const QUrl&)>;

    explicit UpdateUserDriver(PageOpener openPage = {}, QObject* parent = nullptr);
    // Closes the dialog still open.
    ~UpdateUserDriver() override;

    // Shows the outcome, in place of any dialog still open.
    void show(const UpdateCheckOutcome& outcome);

    // The dialog on screen; null when none is.
    QMessageBox* dialog() const { return m_dialog; }

private:
    PageOpener m_openPage;
    QPointer<QMessageBox> m_dialog;
};

} // namespace updater
