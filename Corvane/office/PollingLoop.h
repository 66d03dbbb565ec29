#pragma once

#include "kit/CorvaneClient.h"

#include <Halyard/time/TimerFactory.h>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

// Whether a failed fetch ends an office model's polling: this device is no longer linked, or the server
// refuses the user the resource (403, 404). Only a new start() polls again then.
bool endsPolling(const std::exception_ptr& error);

// The background loop of an office model: it fetches at once, then again `period` after each fetch has
// finished, until stop() or the end rule. At most one loop runs: start() while one runs changes
// nothing, and the running loop keeps the client it was started with. A fetch's outcome reaches the
// model only while its loop is still the current one: a reply or failure that arrives after stop(),
// or after a stop and a new start(), is dropped, so an old loop never writes into, nor ends, a newer
// one. Main thread only; the model owns its loop, and destroying the loop stops it.
template <typename T> class PollingLoop {
public:
    struct Handlers {
        // One fetch, on the client the loop was started with.
        std::function<QCoro::Task<T>(kit::CorvaneClient&)> fetch;
        std::function<void(T)> fetched;
        // The fetch met the end rule: the loop is over.
        std::function<void()> ended;
        // Any other failure: the loop goes on.
        std::function<void(const std::exception_ptr&)> failed;
    };

    PollingLoop(
        std::chrono::milliseconds period, std::shared_ptr<halyard::TimerFactory> timers, Handlers handlers)
        : m_state(std::make_shared<State>(period, std::move(timers), std::move(handlers)))
    {
    }
    ~PollingLoop() { stop(); }
    PollingLoop(const PollingLoop&) = delete;
    PollingLoop& operator=(const PollingLoop&) = delete;

    // Between a start() and stop() or the end rule.
    bool isRunning() const { return m_state->running; }

    // Starts a loop with `api` unless one runs; true when it started one. The first fetch is sent before
    // this returns.
    bool start(std::shared_ptr<kit::CorvaneClient> api)
    {
        if (m_state->running || !api)
            return false;
        m_state->running = true;
        round(m_state, ++m_state->run, std::move(api));
        return true;
    }

    // Ends the loop: no further fetch, and the outcome of one under way is dropped.
    void stop()
    {
        m_state->running = false;
        ++m_state->run;
        m_state->sleep.reset();
    }

private:
    struct State {
        State(std::chrono::milliseconds period, std::shared_ptr<halyard::TimerFactory> timers,
            Handlers handlers)
            : period(period)
            , timers(std::move(timers))
            , handlers(std::move(handlers))
        {
        }

        std::chrono::milliseconds period;
        std::shared_ptr<halyard::TimerFactory> timers;
        Handlers handlers;
        bool running = false;
        // Changes at every start and stop: a round of an earlier run finds it changed.
        quint64 run = 0;
        std::unique_ptr<halyard::ScheduledTimer> sleep;

        bool isCurrent(quint64 ofRun) const { return running && run == ofRun; }
    };

    static QCoro::Task<> round(
        std::weak_ptr<State> weak, quint64 run, std::shared_ptr<kit::CorvaneClient> api)
    {
        std::function<QCoro::Task<T>(kit::CorvaneClient&)> fetch;
        if (const std::shared_ptr<State> state = weak.lock(); state && state->isCurrent(run))
            fetch = state->handlers.fetch;
        else
            co_return;

        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(co_await fetch(*api));
        } catch (...) {
            error = std::current_exception();
        }

        const std::shared_ptr<State> state = weak.lock();
        if (!state || !state->isCurrent(run))
            co_return;
        if (value) {
            state->handlers.fetched(std::move(*value));
        } else if (endsPolling(error)) {
            state->running = false;
            state->handlers.ended();
            co_return;
        } else {
            state->handlers.failed(error);
        }
        // A handler may have stopped the loop.
        if (!state->isCurrent(run))
            co_return;
        state->sleep = state->timers->schedule(
            state->period, [weak, run, api = std::move(api)]() { round(weak, run, api); });
    }

    std::shared_ptr<State> m_state;
};

} // namespace corvane
