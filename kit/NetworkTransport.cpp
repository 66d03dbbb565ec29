#include "kit/NetworkTransport.h"

#include "kit/BoundedBody.h"
#include "kit/CorvaneError.h"
#include "kit/TransportError.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace kit {

namespace {

// Qt reports an HTTP error status as a reply error too; those replies are answers, not transport
// failures. Everything else (connection, TLS, proxy, protocol, timeout, refused redirect) is.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError
        || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        || error == QNetworkReply::ProtocolInvalidOperationError;
}

QNetworkRequest networkRequestOf(const HTTPRequest& request)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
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

NetworkTransport::NetworkTransport()
    : m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_manager->setAutoDeleteReplies(false);
    // A sender whose answer never came keeps the transport, and with it the manager's HTTP thread, past
    // the application's end, where the thread would run on into the process's exit.
    if (const QCoreApplication* application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, m_manager.get(), [this]() { close(); });
}

NetworkTransport::~NetworkTransport()
{
    close();
}

void NetworkTransport::close()
{
    // Out of the transport first: a sender resumed by an abort may release the transport itself.
    const std::unique_ptr<QNetworkAccessManager> manager = std::move(m_manager);
    if (!manager)
        return;
    for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>()) {
        if (reply->isRunning())
            reply->abort();
    }
}

QCoro::Task<HTTPReply> NetworkTransport::send(HTTPRequest request)
{
    if (!m_manager)
        throw TransportError::cancelled();
    const QNetworkRequest networkRequest = networkRequestOf(request);
    QNetworkReply* reply = request.body
        ? m_manager->sendCustomRequest(networkRequest, request.method, *request.body)
        : m_manager->sendCustomRequest(networkRequest, request.method);
    const std::shared_ptr<BoundedBody> body = BoundedBody::takeIn(*reply, request.replyLimit);
    co_await reply;
    // Only the reply is touched from here on: the transport may be gone (its destructor aborts).
    reply->deleteLater();
    if (body->oversized())
        throw CorvaneError::badReply();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() == QNetworkReply::NoError || (status.isValid() && isHttpStatusError(reply->error()))) {
        if (!status.isValid())
            throw CorvaneError::badReply();
        std::optional<QByteArray> bytes = body->take(*reply);
        if (!bytes)
            throw CorvaneError::badReply();
        co_return HTTPReply {status.toInt(), reply->rawHeaderPairs(), std::move(*bytes)};
    }
    throw TransportError(reply->error(), reply->errorString());
}

} // namespace kit
