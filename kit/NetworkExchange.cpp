/*
 * Turns an HTTPRequest into a Qt network request, and a finished Qt reply back into an HTTPReply.
 * startRequest sets each request to bypass the cache, cookies and stored credentials and to follow
 * only same-origin redirects. The caller pairs the reply with a BoundedBody, awaits it, then calls
 * httpReplyOf, which decides between an HTTP answer, a transport failure and a bad reply.
 */
#include "kit/NetworkExchange.h"

#include "kit/BoundedBody.h"
#include "kit/CorvaneError.h"
#include "kit/TransportError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace kit {

namespace {

// Qt reports an HTTP error status as a reply error too; such a reply is an answer, not a failed
// transfer. Any other error fails the request: no connection, TLS, proxy, protocol, timeout, a refused
// redirect, or a body that failed after its status line came (even one whose status is 2xx).
bool isAnswer(const QNetworkReply& reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return true;
    // No status at all reads as 0, so an error with no status, or with a status below 400, is a
    // failed transfer.
    if (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 400)
        return false;
    // These ranges are the codes Qt gives 4xx and 5xx replies. A 404, for example, arrives as
    // ContentNotFoundError with status 404 and counts as an answer.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        || error == QNetworkReply::ProtocolInvalidOperationError;
}

QNetworkRequest networkRequestOf(const HTTPRequest& request)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    BoundedBody::askForIdentity(networkRequest);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    // Set on each request as well as on the session.
    networkRequest.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    return networkRequest;
}

} // namespace

std::unique_ptr<QNetworkAccessManager> makeNetworkSession()
{
    auto session = std::make_unique<QNetworkAccessManager>();
    session->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // Replies stay alive until their reader deletes them, so httpReplyOf can still read a reply
    // after it has finished.
    session->setAutoDeleteReplies(false);
    return session;
}

QNetworkReply* startRequest(QNetworkAccessManager& session, const HTTPRequest& request)
{
    const QNetworkRequest networkRequest = networkRequestOf(request);
    // A present body, even an empty one, goes through the overload that sends data; no body sends
    // a bodiless request.
    return request.body ? session.sendCustomRequest(networkRequest, request.method, *request.body)
                        : session.sendCustomRequest(networkRequest, request.method);
}

void abortRequests(QNetworkAccessManager& session)
{
    // Replies are children of the session and are not auto-deleted, so finished ones are still
    // found here; only running ones are aborted.
    for (QNetworkReply* reply : session.findChildren<QNetworkReply*>()) {
        if (reply->isRunning())
            reply->abort();
    }
}

HTTPReply httpReplyOf(QNetworkReply& reply, BoundedBody& body)
{
    // Checked before the network error, so a refused body is badReply whatever error the reply
    // carries.
    if (body.refused())
        throw CorvaneError::badReply();
    if (!isAnswer(reply))
        throw TransportError(reply.error(), reply.errorString());
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply with no HTTP status is a bad reply, not a transport failure.
    if (!status.isValid())
        throw CorvaneError::badReply();
    std::optional<QByteArray> bytes = body.take(reply);
    // A body that take cannot give fails the reply as badReply.
    if (!bytes)
        throw CorvaneError::badReply();
    // 4xx and 5xx answers return here too, with their status; the caller judges them.
    return HTTPReply {status.toInt(), reply.rawHeaderPairs(), std::move(*bytes)};
}

} // namespace kit
