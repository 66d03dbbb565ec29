#pragma once

#include "updater/UpdateCheckOutcome.h"
#include "updater/UpdateUserDriver.h"
#include "updater/Version.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace updater {

// The updater behind the plug-in: created idle; once started it checks the feed on a schedule and
// speaks up only when a newer version exists; a check the user asks for always ends in a dialog, with
// the newer version, "up to date" or why the check failed. Each check reads the configuration afresh.
// It never downloads or runs a release.
class UpdateController : public QObject {
    Q_OBJECT
public:
    // When scheduled checks run after the start: the first one, then one each `interval`.
    struct Schedule {
        std::chrono::milliseconds firstCheck;
        std::chrono::milliseconds interval;
    };
    static constexpr Schedule kDailySchedule {std::chrono::minutes(1), std::chrono::hours(24)};

    // `configurationPath`: the configuration file; while it is not usable every check fails as not set
    // up. Makes no request.
    UpdateController(QString configurationPath, Version current, UpdateUserDriver::PageOpener openPage = {},
        Schedule schedule = kDailySchedule, QObject* parent = nullptr);
    // Drops the checks still in flight and closes the dialog.
    ~UpdateController() override;

    // Starts the scheduled checks; again: nothing more.
    void startUpdater();
    // A check the user asked for: fetches the feed at once, each time it is asked (also before the
    // start), and shows its outcome.
    void checkForUpdates();
    // Whether a check can start now: the updater is started and its configuration usable.
    bool canCheckForUpdates() const;

    UpdateUserDriver& userDriver() { return m_userDriver; }

signals:
    // After every check, scheduled or asked for.
    void checkFinished(const updater::UpdateCheckOutcome& outcome, bool userInitiated);

private:
    void check(bool userInitiated);

    QString m_configurationPath;
    Version m_current;
    Schedule m_schedule;
    bool m_started = false;
    QNetworkAccessManager m_network;
    QTimer m_timer;
    UpdateUserDriver m_userDriver;
};

} // namespace updater
