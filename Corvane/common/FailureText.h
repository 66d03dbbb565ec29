#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>

namespace corvane {

// What a model shows for a failed server request, when the error is one the server client names:
// "Can't reach the server." for a transport error, the error's own text for a CorvaneError. None for
// any other error, for which each model has its own words.
std::optional<QString> serverFailureText(const std::exception_ptr& error);

// The text of any failed request: the server client's words where it has them, else the error's own
// (the keychain's, or any other error's message); "Something went wrong." for an error without one.
QString failureText(const std::exception_ptr& error);

// How a piece of server work ended: its error, or none when it succeeded.
struct Outcome {
    std::exception_ptr failure;
};

// Awaits `work` and tells how it ended.
QCoro::Task<Outcome> outcomeOf(QCoro::Task<> work);

} // namespace corvane
