#pragma once

#include <coroutine>
#include <exception>
#include <utility>
#include <variant>
#include <vector>

namespace kit {

// The outcome of one piece of work that any number of coroutines await together: each waiter gets the
// same value or the same exception once the work settles it. Settled once; waiters resume in the order
// they arrived. Main thread only. Keep it in a std::shared_ptr held by the worker and every waiter,
// and await it with `co_await pending->wait()`.
template <typename T> class PendingResult {
public:
    PendingResult() = default;
    PendingResult(const PendingResult&) = delete;
    PendingResult& operator=(const PendingResult&) = delete;

    void succeed(T value) { settle(std::move(value)); }
    void fail(std::exception_ptr error) { settle(std::move(error)); }
    bool isSettled() const { return !std::holds_alternative<std::monostate>(m_outcome); }

    class Waiter {
    public:
        explicit Waiter(PendingResult& result)
            : m_result(&result)
        {
        }
        bool await_ready() const noexcept { return m_result->isSettled(); }
        void await_suspend(std::coroutine_handle<> waiter) { m_result->m_waiters.push_back(waiter); }
        T await_resume() const
        {
            if (const auto* error = std::get_if<std::exception_ptr>(&m_result->m_outcome))
                std::rethrow_exception(*error);
            return std::get<T>(m_result->m_outcome);
        }

    private:
        PendingResult* m_result;
    };

    Waiter wait() { return Waiter(*this); }

private:
    template <typename Outcome> void settle(Outcome&& outcome)
    {
        if (isSettled())
            return;
        m_outcome = std::forward<Outcome>(outcome);
        // A resumed waiter may start new work and await a new result; this one is done with its list.
        const std::vector<std::coroutine_handle<>> waiters = std::exchange(m_waiters, {});
        for (const std::coroutine_handle<> waiter : waiters)
            waiter.resume();
    }

    std::variant<std::monostate, T, std::exception_ptr> m_outcome;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace kit
