#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QNetworkRequest;

namespace kit {

// The body of one network reply, taken in as it comes and given up, with the reply aborted, as soon as
// it is known to hold more than a limit (by the length the server announces, or by the bytes that have
// come), or to come in a content coding other than identity. Qt's network thread reads no further ahead
// of the reply's thread than the limit or a little buffer, whichever is smaller, so neither a huge
// announced length nor a body streamed without end can pile up in memory, or keep the connection
// draining, before the reply is given up.
// Qt only: the update plug-in, which links none of the app's libraries, compiles this file in.
class BoundedBody {
public:
    // Where a 2xx body goes as it comes, in place of memory, on the reply's thread; false when it could
    // not take the bytes, which gives the body up.
    using Sink = std::function<bool(const QByteArray& bytes)>;

    // Asks for the body as the server has it, in no content coding. A request without an Accept-Encoding
    // of its own has Qt offer compressed bodies and inflate them on the reply's thread, however large
    // they grow; takeIn() refuses a body coded all the same. Call it on every request before sending.
    static void askForIdentity(QNetworkRequest& request);

    // Starts taking in `reply`'s body; call it right after sending, before the event loop runs again.
    // With a `sink`, a 2xx body goes there; the body of any other status (the server's error record)
    // is held as without one, within ReplyLimit::record.
    static std::shared_ptr<BoundedBody> takeIn(QNetworkReply& reply, qint64 limit, Sink sink = {});

    // Whether the body was given up, and the reply aborted: it holds more than the limit, comes in a
    // content coding other than identity, or the sink could not take it.
    bool refused() const { return m_refused; }
    // Once `reply` has finished: its whole body (none when refused), empty when it went to the sink.
    std::optional<QByteArray> take(QNetworkReply& reply);

private:
    BoundedBody(qint64 limit, Sink sink);

    // Whether the body of `reply`, as it stands, goes to the sink; settled by the first bytes.
    bool intoSink(const QNetworkReply& reply);
    // The most the body of `reply` may hold.
    qint64 limitFor(const QNetworkReply& reply);
    void checkHead(QNetworkReply& reply);
    // Takes in what `reply` holds now, or gives the body up if that would pass the limit.
    void takeAvailable(QNetworkReply& reply);
    void giveUp(QNetworkReply& reply);

    qint64 m_limit;
    Sink m_sink;
    std::optional<bool> m_intoSink;
    QByteArray m_bytes;
    qint64 m_taken = 0;
    bool m_refused = false;
};

} // namespace kit
