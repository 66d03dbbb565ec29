#pragma once

#include "kit/HTTPReply.h"
#include "kit/HTTPRequest.h"

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace kit {

class BoundedBody;

// How the network transport puts requests to Qt, and reads what comes back, on whichever thread it sends
// from.

// A network session like a private browsing session (no cache, no cookies, no stored credentials), whose
// redirects stay within the same origin; its replies are deleted by their readers.
std::unique_ptr<QNetworkAccessManager> makeNetworkSession();

// Sends `request` on `session`: the timeout as a transfer timeout, the body asked for in no content
// coding. The reply belongs to `session`.
QNetworkReply* startRequest(QNetworkAccessManager& session, const HTTPRequest& request);

// Aborts the session's requests still in flight.
void abortRequests(QNetworkAccessManager& session);

// What a finished reply answered, its body taken from `body`. Throws TransportError when no HTTP answer
// came whole, and CorvaneError::badReply when the answer is not HTTP or its body was refused.
HTTPReply httpReplyOf(QNetworkReply& reply, BoundedBody& body);

} // namespace kit
