/*
 * Keeps failures under a "METHOD route" key, with the method uppercased. take returns the stored
 * failure, then counts a positive remaining down and erases it at zero, so remaining 2 serves two
 * requests; a negative count stays until clear.
 */
#include "RouteFailures.h"

namespace {
QString keyOf(const QString& method, const QString& route)
{
    return method.toUpper() + QLatin1Char(' ') + route;
}
} // namespace

void RouteFailures::fail(const QString& method, const QString& route, const Failure& failure)
{
    m_failures.insert(keyOf(method, route), failure);
}

std::optional<RouteFailures::Failure> RouteFailures::take(const QString& method, const QString& route)
{
    const auto it = m_failures.find(keyOf(method, route));
    if (it == m_failures.end())
        return std::nullopt;
    const Failure failure = *it;
    if (it->remaining > 0 && --it->remaining == 0)
        m_failures.erase(it);
    return failure;
}
