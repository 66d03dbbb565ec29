#pragma once

#include "kit/HTTPTransport.h"
#include "kit/PendingResult.h"

#include <QHash>

#include <functional>
#include <memory>

// A scriptable HTTPTransport: records every request and answers each from the script for its method
// and route (the path below "api/v1/"), one event-loop turn later, as a network would. Unscripted
// routes answer 404 with an empty body. An answer may throw to stand for a transport failure. A 2xx body
// that a request asks for in a file comes in one, as from the network transport.
class FakeTransport final : public kit::HTTPTransport {
public:
    using Answer = std::function<kit::HTTPReply(const kit::HTTPRequest&)>;

    void on(const QByteArray& method, const QString& route, Answer answer);
    void on(const QByteArray& method, const QString& route, int status, const QByteArray& body = {});

    // While a route is held, its requests are recorded but their replies wait for release().
    void hold(const QByteArray& method, const QString& route);
    void release(const QByteArray& method, const QString& route);

    const QList<kit::HTTPRequest>& requests() const { return m_requests; }
    QList<kit::HTTPRequest> requestsTo(const QByteArray& method, const QString& route) const;

    // The route of a request: its path below "/api/v1/", still percent-encoded.
    static QString routeOf(const kit::HTTPRequest& request);

    QCoro::Task<kit::HTTPReply> send(kit::HTTPRequest request) override;

private:
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    QHash<QString, Answer> m_answers;
    QList<kit::HTTPRequest> m_requests;
    QHash<QString, std::shared_ptr<kit::PendingResult<bool>>> m_gates;
};

// A reply with a JSON body.
kit::HTTPReply jsonReply(int status, const QByteArray& body);
