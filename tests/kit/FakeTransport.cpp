/*
 * Implements the scriptable test transport. on() stores one answer under a "METHOD route" key, and
 * hold() and release() add and open a one-shot gate under the same key. send() records the
 * request, gives up one event-loop turn, waits on any gate, then calls the answer looked up at
 * that moment. The route is the request path with the "/api/v1/" prefix stripped. A flag owned by
 * the transport is watched through a weak pointer, so a send() resumed after the transport is gone
 * throws a cancelled transport error before reading any member.
 */
#include "FakeTransport.h"

#include "kit/TransportError.h"

#include <QCoroTimer>
#include <QTemporaryFile>

#include <stdexcept>

namespace {
QString keyOf(const QByteArray& method, const QString& route)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + route;
}
} // namespace

// Gives the reply exactly one header, Content-Type: application/json; the body is passed through
// unchecked, so it need not be JSON.
kit::HTTPReply jsonReply(int status, const QByteArray& body)
{
    return kit::HTTPReply {status, {{"Content-Type", "application/json"}}, body};
}

void FakeTransport::on(const QByteArray& method, const QString& route, Answer answer)
{
    m_answers.insert(keyOf(method, route), std::move(answer));
}

// Wraps the fixed status and body in an answer that ignores the request, so every request to that
// route gets the same reply.
void FakeTransport::on(const QByteArray& method, const QString& route, int status, const QByteArray& body)
{
    on(method, route, [status, body](const kit::HTTPRequest&) { return jsonReply(status, body); });
}

// Holding a route already held keeps its first gate, so a single release() opens it for every
// request waiting on that route.
void FakeTransport::hold(const QByteArray& method, const QString& route)
{
    if (!m_gates.contains(keyOf(method, route)))
        m_gates.insert(keyOf(method, route), std::make_shared<kit::PendingResult<bool>>());
}

// take() removes the gate before opening it, so requests sent after release() go straight through;
// releasing a route that is not held does nothing.
void FakeTransport::release(const QByteArray& method, const QString& route)
{
    if (const auto gate = m_gates.take(keyOf(method, route)))
        gate->succeed(true);
}

QList<kit::HTTPRequest> FakeTransport::requestsTo(const QByteArray& method, const QString& route) const
{
    QList<kit::HTTPRequest> matching;
    for (const kit::HTTPRequest& request : m_requests) {
        if (request.method == method && routeOf(request) == route)
            matching.append(request);
    }
    return matching;
}

// For example, a path of "/api/v1/devices/dev%2F1" gives "devices/dev%2F1", still encoded; a path
// outside the prefix is returned whole.
QString FakeTransport::routeOf(const kit::HTTPRequest& request)
{
    const QString path = request.url.path(QUrl::FullyEncoded);
    const QString base = QStringLiteral("/api/v1/");
    return path.startsWith(base) ? path.mid(base.size()) : path;
}

QCoro::Task<kit::HTTPReply> FakeTransport::send(kit::HTTPRequest request)
{
    m_requests.append(request);
    const QString key = keyOf(request.method, routeOf(request));
    // The gate is fetched before the first suspension, so a request sent while its route is held
    // still waits on it even after release() removes it from the table.
    const std::shared_ptr<kit::PendingResult<bool>> gate = m_gates.value(key);
    const std::weak_ptr<const bool> alive = m_alive;
    // A zero sleep still suspends, so no reply is ever produced within the send() call itself.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (gate)
        co_await gate->wait();
    if (alive.expired())
        throw kit::TransportError::cancelled();
    // Looked up when answering, so that a test can change the script while a request waits; called in
    // place, so that an answer can keep state between requests.
    const auto answer = m_answers.find(key);
    if (answer == m_answers.end())
        co_return kit::HTTPReply {404, {}, {}};
    kit::HTTPReply reply = (*answer)(request);
    // As the network transport hands it: a 2xx body asked for in a file comes in one.
    if (request.bodyInFile && reply.isSuccess()) {
        // Auto-removal is turned off so the file outlives this object and passes to BodyFile; a
        // failed open, a short write or a failed flush throws instead of handing on a partial
        // file.
        QTemporaryFile file;
        file.setAutoRemove(false);
        if (!file.open() || file.write(reply.body) != reply.body.size() || !file.flush())
            throw std::runtime_error("the fake transport could not write a body file");
        reply.file = kit::BodyFile(file.fileName());
        reply.body.clear();
    }
    co_return reply;
}
