#pragma once

#include "kit/HTTPTransport.h"

#include <memory>

class QNetworkAccessManager;

namespace kit {

// HTTPTransport over QNetworkAccessManager, like a private browsing session: no cache, no cookies, no
// stored credentials. Redirects are followed only within the same origin (scheme, host and port), so
// the bearer header and the secrets in request bodies never reach another host. Each request's timeout
// is a transfer timeout: the request fails when no bytes move for that long. A body is taken in as it
// comes, never far ahead of the main thread, and given up at the request's replyLimit. Main thread only.
//
// The transport's network session ends when the application quits (QCoreApplication::aboutToQuit),
// even while a sender still waiting for its answer keeps the transport alive: the requests in flight
// are aborted, their senders get TransportError, and Qt's HTTP thread stops before the application
// goes. Requests sent after that fail at once.
class NetworkTransport final : public HTTPTransport {
public:
    NetworkTransport();
    // Aborts the requests still in flight; their senders get TransportError.
    ~NetworkTransport() override;

    QCoro::Task<HTTPReply> send(HTTPRequest request) override;

private:
    // Aborts the requests still in flight and lets the manager, and its HTTP thread, go.
    void close();

    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace kit
