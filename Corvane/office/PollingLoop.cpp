/*
 * Decides whether a fetch failure ends polling by rethrowing it and checking a CorvaneError's kind
 * and HTTP status.
 */
#include "Corvane/office/PollingLoop.h"

#include "kit/CorvaneError.h"

namespace corvane {

bool endsPolling(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const kit::CorvaneError& failure) {
        return failure.kind() == kit::CorvaneError::Kind::notLinked
            || (failure.kind() == kit::CorvaneError::Kind::server
                && (failure.status() == 403 || failure.status() == 404));
    } catch (...) {
        // Any other exception counts as passing, so the loop goes on.
        return false;
    }
}

} // namespace corvane
