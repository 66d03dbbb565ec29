#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace support {

namespace detail {

template <typename T> struct RunState {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
};

template <> struct RunState<void> {
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
};

template <typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<RunState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            state->value.emplace(co_await task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

} // namespace detail

// Runs a coroutine to its end in a local event loop and returns its value or rethrows its exception
// (QCoro 0.8's waitFor never returns when the task throws). Gives up after `limit`.
template <typename T> T run(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    auto state = std::make_shared<detail::RunState<T>>();
    detail::drive(std::move(task), state);
    if (!state->done) {
        QTimer::singleShot(limit, &state->loop, [loop = &state->loop]() { loop->quit(); });
        state->loop.exec();
    }
    if (!state->done)
        throw std::runtime_error("the task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// The exception `task` ends with, as E; fails the test (by throwing) when it ends otherwise.
template <typename E, typename T> E thrown(QCoro::Task<T> task)
{
    try {
        run(std::move(task));
    } catch (const E& error) {
        return error;
    }
    throw std::runtime_error("the task did not throw the expected error");
}

} // namespace support
