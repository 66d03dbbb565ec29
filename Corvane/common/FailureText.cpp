/*
 * Turns an exception pointer into the words a model shows, by rethrowing it and catching by type.
 * It also wraps a task so that its failure comes back as a value instead of a throw.
 */
#include "Corvane/common/FailureText.h"

#include "kit/CorvaneError.h"
#include "kit/KeychainError.h"
#include "kit/TransportError.h"

namespace corvane {

std::optional<QString> serverFailureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const kit::TransportError&) {
        return QStringLiteral("Can't reach the server.");
    } catch (const kit::CorvaneError& failure) {
        return failure.message();
    } catch (...) {
        return std::nullopt;
    }
}

QString failureText(const std::exception_ptr& error)
{
    // The server client's words are tried first, so a transport error or a CorvaneError never
    // reaches the handlers below.
    if (const std::optional<QString> text = serverFailureText(error))
        return *text;
    try {
        std::rethrow_exception(error);
    } catch (const kit::KeychainError& failure) {
        return failure.message();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("Something went wrong.");
    }
}

QCoro::Task<Outcome> outcomeOf(QCoro::Task<> work)
{
    Outcome outcome;
    try {
        // Any exception from the work is kept in the outcome, so the awaiting caller never throws;
        // an empty failure means the work succeeded.
        co_await work;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

} // namespace corvane
