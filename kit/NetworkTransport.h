#pragma once

#include "kit/HTTPTransport.h"

#include <memory>

class QNetworkAccessManager;

namespace kit {

class FileReplies;

// HTTPTransport over QNetworkAccessManager, like a private browsing session: no cache, no cookies, no
// stored credentials. Redirects are followed only within the same origin (scheme, host and port), so
// the bearer header and the secrets in request bodies never reach another host. Each request's timeout
// is a transfer timeout: the request fails when no bytes move for that long. Bodies are asked for, and
// taken, in no content coding: a compressed body, whose inflating would hold up the thread that reads it
// however large it grew, is refused as badReply. A body is taken in as it comes, never far ahead of the
// main thread, and given up at the request's replyLimit; a body that goes into a file (bodyInFile) is
// taken in on a thread of its own (FileReplies). A reply whose transfer fails after its status came (a
// body cut short, say) fails with TransportError, whatever that status. Main thread only.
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
    std::unique_ptr<FileReplies> m_files;
};

} // namespace kit
