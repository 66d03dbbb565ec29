#include "kit/NetworkTransport.h"

#include "kit/BoundedBody.h"
#include "kit/FileReplies.h"
#include "kit/NetworkExchange.h"
#include "kit/TransportError.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace kit {

NetworkTransport::NetworkTransport()
    : m_manager(makeNetworkSession())
    , m_files(std::make_unique<FileReplies>())
{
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
    const std::unique_ptr<FileReplies> files = std::move(m_files);
    if (!manager)
        return;
    abortRequests(*manager);
    files->close();
}

QCoro::Task<HTTPReply> NetworkTransport::send(HTTPRequest request)
{
    if (!m_manager)
        throw TransportError::cancelled();
    if (request.bodyInFile)
        co_return co_await m_files->send(std::move(request));
    QNetworkReply* reply = startRequest(*m_manager, request);
    const std::shared_ptr<BoundedBody> body = BoundedBody::takeIn(*reply, request.replyLimit);
    co_await reply;
    // Only the reply is touched from here on: the transport may be gone (its destructor aborts).
    reply->deleteLater();
    co_return httpReplyOf(*reply, *body);
}

} // namespace kit
