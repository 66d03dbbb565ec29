/*
 * Answers each request in memory by the end of its URL path: the token refresh gets fixed tokens,
 * the console gets the shared snapshot, and anything else gets a 404. Every reply is labelled JSON
 * and completes without suspending.
 */
#include "ConsoleFeed.h"

#include <QJsonDocument>

ConsoleFeed::ConsoleFeed(std::shared_ptr<Snapshot> snapshot)
    : m_snapshot(std::move(snapshot))
{
}

QCoro::Task<kit::HTTPReply> ConsoleFeed::send(kit::HTTPRequest request)
{
    kit::HTTPReply reply;
    reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    const QString path = request.url.path();
    if (path.endsWith(QLatin1String("/auth/token/refresh"))) {
        reply.status = 200;
        reply.body = R"({"access_token":"access-1","refresh_token":"refresh-1","expires_in":3600})";
    } else if (path.endsWith(QLatin1String("/console"))) {
        reply.status = 200;
        // The snapshot is serialized at each request, so a change the benchmark makes to it
        // appears in the next console fetch.
        reply.body = QJsonDocument(m_snapshot->console.toJson()).toJson(QJsonDocument::Compact);
    } else {
        reply.status = 404;
        reply.body = R"({"code":"not_found","detail":"Not here."})";
    }
    co_return reply;
}
