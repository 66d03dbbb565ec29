#include "kit/BoundedBody.h"

#include <QNetworkReply>
#include <QObject>
#include <QVariant>

namespace kit {

namespace {

// How far Qt's network thread may read ahead of the reply's thread. Unthrottled, it reads as fast as the
// server sends, in a loop that only looks at an abort once the socket runs dry, and hands the data over
// in a queue that the reply's thread only empties once it has caught up, however long that takes.
constexpr qint64 kReadAhead = 1024 * 1024;

} // namespace

BoundedBody::BoundedBody(qint64 limit)
    : m_limit(limit)
{
}

std::shared_ptr<BoundedBody> BoundedBody::takeIn(QNetworkReply& reply, qint64 limit)
{
    // Not make_shared: the constructor is private.
    const std::shared_ptr<BoundedBody> body(new BoundedBody(limit));
    // A buffer of one byte over the limit is enough to tell that the body passes it.
    reply.setReadBufferSize(limit < kReadAhead ? limit + 1 : kReadAhead);
    QObject::connect(&reply, &QNetworkReply::metaDataChanged, &reply, [&reply, body]() {
        const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
        if (!body->m_oversized && announced.isValid() && announced.toLongLong() > body->m_limit)
            body->giveUp(reply);
    });
    QObject::connect(
        &reply, &QNetworkReply::readyRead, &reply, [&reply, body]() { body->takeAvailable(reply); });
    return body;
}

std::optional<QByteArray> BoundedBody::take(QNetworkReply& reply)
{
    // What came after the last notice, if anything.
    takeAvailable(reply);
    if (m_oversized)
        return std::nullopt;
    return std::move(m_bytes);
}

void BoundedBody::takeAvailable(QNetworkReply& reply)
{
    if (m_oversized)
        return;
    if (m_bytes.size() + reply.bytesAvailable() > m_limit)
        giveUp(reply);
    else
        m_bytes += reply.readAll();
}

void BoundedBody::giveUp(QNetworkReply& reply)
{
    m_oversized = true;
    m_bytes.clear();
    if (reply.isRunning())
        reply.abort();
}

} // namespace kit
