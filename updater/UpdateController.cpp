/*
 * Runs update checks on a schedule and on request. The timer's first timeout comes after
 * `firstCheck`, and it then switches to `interval` for the checks after that. A user request calls
 * the same `check` directly. Each check reads the configuration again and fails as not configured
 * when there is none; otherwise it hands the network manager, the configuration and a completion
 * callback to `checkFeed`. That callback decides whether the user driver shows the outcome, and
 * then emits `checkFinished`.
 */
#include "updater/UpdateController.h"

#include "updater/FeedCheck.h"
#include "updater/UpdaterConfiguration.h"

#include <QNetworkReply>

namespace updater {

UpdateController::UpdateController(QString configurationPath, Version current,
    UpdateUserDriver::PageOpener openPage, Schedule schedule, QObject* parent)
    : QObject(parent)
    , m_configurationPath(std::move(configurationPath))
    , m_current(std::move(current))
    , m_schedule(schedule)
    , m_userDriver(std::move(openPage))
{
    // Only the first timeout uses `firstCheck`; resetting the interval here makes every later one
    // use `interval`, so the daily schedule gives one minute, then every 24 hours.
    connect(&m_timer, &QTimer::timeout, this, [this]() {
        m_timer.setInterval(m_schedule.interval);
        check(false);
    });
}

// Pending replies are children of `m_network`, which is destroyed after this body; cutting their
// connections to this object first keeps a late completion from reaching a half-destroyed
// controller.
UpdateController::~UpdateController()
{
    // Checks still in flight end with the controller, without a word.
    for (QNetworkReply* reply : m_network.findChildren<QNetworkReply*>())
        reply->disconnect(this);
}

void UpdateController::startUpdater()
{
    // A second start would restart the timer and push the first check back, so it returns here.
    if (m_started)
        return;
    m_started = true;
    m_timer.start(m_schedule.firstCheck);
}

void UpdateController::checkForUpdates()
{
    check(true);
}

bool UpdateController::canCheckForUpdates() const
{
    // The file is read again on each call, so installing or removing the configuration takes
    // effect without a restart.
    return m_started && UpdaterConfiguration::read(m_configurationPath).has_value();
}

void UpdateController::check(bool userInitiated)
{
    // The one exit for both the early failure below and the result `checkFeed` delivers, so both
    // paths show and signal in the same way.
    const auto finish = [this, userInitiated](const UpdateCheckOutcome& outcome) {
        // A scheduled check only ever speaks up for a newer version.
        if (userInitiated || outcome.kind == UpdateCheckOutcome::Kind::updateAvailable)
            m_userDriver.show(outcome, userInitiated);
        emit checkFinished(outcome, userInitiated);
    };
    const std::optional<UpdaterConfiguration> configuration = UpdaterConfiguration::read(m_configurationPath);
    if (!configuration) {
        finish(UpdateCheckOutcome::failedWith(UpdateCheckOutcome::Failure::notConfigured, m_current));
        return;
    }
    checkFeed(m_network, *configuration, m_current, this, finish);
}

} // namespace updater
