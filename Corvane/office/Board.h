#pragma once

#include "Corvane/office/PollingLoop.h"

#include "kit/Console.h"
#include "kit/ConsoleAction.h"
#include "kit/CorvaneClient.h"

#include <Halyard/time/TimerFactory.h>

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The office console: a fresh snapshot of the office's calls, staff and transfer targets, polled every
// two seconds while started, and the console actions (answer, park, transfer, retrieve) run for the
// console screen. Main thread only.
class Board final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<kit::Console> console READ console NOTIFY consoleChanged)
    Q_PROPERTY(bool stale READ stale NOTIFY staleChanged)
    Q_PROPERTY(std::optional<QString> problem READ problem WRITE setProblem NOTIFY problemChanged)
    Q_PROPERTY(bool acting READ acting WRITE setActing NOTIFY actingChanged)
public:
    static constexpr std::chrono::milliseconds period = std::chrono::seconds(2);
    // Failed fetches in a row that mark the console out of date.
    static constexpr int staleAfter = 3;

    explicit Board(std::shared_ptr<halyard::TimerFactory> timers = halyard::TimerFactory::system(),
        std::chrono::milliseconds period = Board::period, QObject* parent = nullptr);

    // The last snapshot; none before the first fetch, after stop() and once the server ended the loop.
    std::optional<kit::Console> console() const { return m_console; }
    // Three fetches in a row failed; cleared by the next successful one and by stop().
    bool stale() const { return m_stale; }
    // The text of the last failed console action. The console screen clears it before each action.
    std::optional<QString> problem() const { return m_problem; }
    void setProblem(const std::optional<QString>& problem);
    // A console action is under way: the screen sets it before act(), which clears it when it ends.
    bool acting() const { return m_acting; }
    void setActing(bool acting);
    // The client of the last start(); never cleared.
    std::shared_ptr<kit::CorvaneClient> api() const { return m_api; }
    // Whether the polling loop runs.
    bool isPolling() const { return m_loop.isRunning(); }

    // Keeps `api` and starts polling with it unless a loop runs (which keeps its own client).
    void start(std::shared_ptr<kit::CorvaneClient> api);
    // Ends polling and clears the console, `stale` and `problem`. An action under way goes on to its end.
    void stop();

    // Runs a console action on `call`. Once the server accepts it, `followUp` runs (answer and pick-up
    // open the phone's auto-answer window with it), then the console reloads; a failure shows in
    // `problem`. Clears `acting` at its end. Checks neither `acting` nor `api`: the caller does.
    QCoro::Task<> act(std::shared_ptr<kit::CorvaneClient> api, kit::ConsoleAction action,
        kit::Console::Call call, std::optional<QString> target = std::nullopt,
        std::function<void()> followUp = {});

Q_SIGNALS:
    void consoleChanged();
    void staleChanged();
    void problemChanged();
    void actingChanged();

private:
    void setConsole(const std::optional<kit::Console>& console);
    void setStale(bool stale);

    std::optional<kit::Console> m_console;
    bool m_stale = false;
    std::optional<QString> m_problem;
    bool m_acting = false;
    std::shared_ptr<kit::CorvaneClient> m_api;
    PollingLoop<kit::Console> m_loop;
    // Failed fetches in a row, in this run of the loop.
    int m_failures = 0;
    // Counts stop() calls: an action's reload that finishes after a stop is not shown.
    quint64 m_stops = 0;
};

} // namespace corvane
