/*
 * Polls the console through a PollingLoop whose callbacks store each snapshot, count failures in a
 * row and clear the console when the loop ends. Console actions run as coroutines that reload the
 * console once the server accepts them. A counter of stop() calls lets an action that outlives a
 * stop skip showing its reload. A QPointer guard skips the remaining work when the board is gone
 * by the time an await resumes.
 */
#include "Corvane/office/Board.h"

#include "Corvane/common/FailureText.h"
#include "Corvane/common/Notifying.h"

#include <QPointer>

namespace corvane {

Board::Board(std::shared_ptr<halyard::TimerFactory> timers, std::chrono::milliseconds period, QObject* parent)
    : QObject(parent)
    , m_loop(period, std::move(timers),
          {
              .fetch = [](kit::CorvaneClient& api) { return api.console(); },
              .fetched =
                  [this](kit::Console console) {
                      setConsole(console);
                      setStale(false);
                      m_failures = 0;
                  },
              .ended = [this]() { setConsole(std::nullopt); },
              .failed =
                  [this](const std::exception_ptr&) {
                      ++m_failures;
                      // With staleAfter at 3, the third failure in a row sets stale; a successful
                      // fetch resets the count to zero.
                      if (m_failures >= staleAfter)
                          setStale(true);
                  },
          })
{
}

void Board::start(std::shared_ptr<kit::CorvaneClient> api)
{
    m_api = api;
    // The count resets only for a new run: a start() while the loop already runs keeps the current
    // tally.
    if (!m_loop.isRunning())
        m_failures = 0;
    m_loop.start(std::move(api));
}

void Board::stop()
{
    ++m_stops;
    m_loop.stop();
    setConsole(std::nullopt);
    setStale(false);
    setProblem(std::nullopt);
}

QCoro::Task<> Board::act(std::shared_ptr<kit::CorvaneClient> api, kit::ConsoleAction action,
    kit::Console::Call call, std::optional<QString> target, std::function<void()> followUp)
{
    const QPointer<Board> self(this);
    // Taken before any await: if stop() runs meanwhile, m_stops no longer matches and the reload
    // is not shown.
    const quint64 stops = m_stops;
    if (!api) {
        setActing(false);
        co_return;
    }
    const std::exception_ptr failure
        = (co_await outcomeOf(api->consoleAction(action, call.id, target))).failure;
    if (!self)
        co_return;
    if (failure) {
        setProblem(failureText(failure));
        setActing(false);
        co_return;
    }

    // Runs only after the server accepted the action, and before the reload.
    if (followUp)
        followUp();
    try {
        const kit::Console reloaded = co_await api->console();
        // A stopped board shows no console: no loop would keep it fresh.
        if (self && stops == m_stops)
            setConsole(reloaded);
    } catch (...) {
        // The next poll brings the console up to date.
    }
    if (self)
        setActing(false);
}

void Board::setConsole(const std::optional<kit::Console>& console)
{
    assignNotifying(this, m_console, console, &Board::consoleChanged);
}

void Board::setStale(bool stale)
{
    assignNotifying(this, m_stale, stale, &Board::staleChanged);
}

void Board::setProblem(const std::optional<QString>& problem)
{
    assignNotifying(this, m_problem, problem, &Board::problemChanged);
}

void Board::setActing(bool acting)
{
    assignNotifying(this, m_acting, acting, &Board::actingChanged);
}

} // namespace corvane
