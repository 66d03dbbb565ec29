#include "kit/BoundedBody.h"

#include "kit/ReplyLimit.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QVariant>

#include <algorithm>

namespace kit {

namespace {

// How far Qt's network thread may read ahead of the reply's thread. Unthrottled, it reads as fast as the
// server sends, in a loop that only looks at an abort once the socket runs dry, and hands the data over
// in a queue that the reply's thread only empties once it has caught up, however long that takes.
constexpr qint64 kReadAhead = 1024 * 1024;

bool isSuccess(const QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299;
}

// Whether a Content-Encoding field codes nothing: it is absent, or names identity alone.
bool codesNothing(const QByteArray& field)
{
    const QList<QByteArray> codings = field.split(',');
    return std::all_of(codings.cbegin(), codings.cend(), [](const QByteArray& coding) {
        const QByteArray name = coding.trimmed().toLower();
        return name.isEmpty() || name == "identity";
    });
}

} // namespace

void BoundedBody::askForIdentity(QNetworkRequest& request)
{
    request.setRawHeader("Accept-Encoding", "identity");
}

BoundedBody::BoundedBody(qint64 limit, Sink sink)
    : m_limit(limit)
    , m_sink(std::move(sink))
{
}

std::shared_ptr<BoundedBody> BoundedBody::takeIn(QNetworkReply& reply, qint64 limit, Sink sink)
{
    // Not make_shared: the constructor is private.
    const std::shared_ptr<BoundedBody> body(new BoundedBody(limit, std::move(sink)));
    // A buffer of one byte over the limit is enough to tell that the body passes it.
    reply.setReadBufferSize(std::min(limit + 1, kReadAhead));
    QObject::connect(
        &reply, &QNetworkReply::metaDataChanged, &reply, [&reply, body]() { body->checkHead(reply); });
    QObject::connect(
        &reply, &QNetworkReply::readyRead, &reply, [&reply, body]() { body->takeAvailable(reply); });
    return body;
}

std::optional<QByteArray> BoundedBody::take(QNetworkReply& reply)
{
    checkHead(reply);
    // What came after the last notice, if anything.
    takeAvailable(reply);
    if (m_refused)
        return std::nullopt;
    return std::move(m_bytes);
}

bool BoundedBody::intoSink(const QNetworkReply& reply)
{
    if (!m_intoSink)
        m_intoSink = m_sink && isSuccess(reply);
    return *m_intoSink;
}

qint64 BoundedBody::limitFor(const QNetworkReply& reply)
{
    // An error's body is a record, however large a body the request may take.
    const bool errorBody = m_sink && !m_intoSink.value_or(isSuccess(reply));
    return errorBody ? std::min(m_limit, ReplyLimit::record) : m_limit;
}

void BoundedBody::checkHead(QNetworkReply& reply)
{
    if (m_refused)
        return;
    const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
    if (!codesNothing(reply.rawHeader("Content-Encoding"))
        || (announced.isValid() && announced.toLongLong() > limitFor(reply)))
        giveUp(reply);
}

void BoundedBody::takeAvailable(QNetworkReply& reply)
{
    if (m_refused)
        return;
    const qint64 available = reply.bytesAvailable();
    if (m_taken + available > limitFor(reply)) {
        giveUp(reply);
        return;
    }
    if (available == 0)
        return;
    const QByteArray bytes = reply.readAll();
    m_taken += bytes.size();
    if (!intoSink(reply))
        m_bytes += bytes;
    else if (!m_sink(bytes))
        giveUp(reply);
}

void BoundedBody::giveUp(QNetworkReply& reply)
{
    m_refused = true;
    m_bytes.clear();
    if (reply.isRunning())
        reply.abort();
}

} // namespace kit
