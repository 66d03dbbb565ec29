#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <optional>

class QNetworkReply;

namespace kit {

// The body of one network reply, taken in as it comes and given up, with the reply aborted, as soon as
// it is known to hold more than a limit: by the length the server announces, or by the bytes that have
// come (decompressed, as the reply holds them). Qt's network thread reads no further ahead of the
// reply's thread than the limit or a little buffer, whichever is smaller, so neither a huge announced
// length nor a body streamed without end can pile up in memory, or keep the connection draining, before
// the reply is given up.
// Qt only: the update plug-in, which links none of the app's libraries, compiles this file in.
class BoundedBody {
public:
    // Starts taking in `reply`'s body; call it right after sending, before the event loop runs again.
    static std::shared_ptr<BoundedBody> takeIn(QNetworkReply& reply, qint64 limit);

    // Whether the body holds more than the limit; the reply was aborted then.
    bool oversized() const { return m_oversized; }
    // Once `reply` has finished: its whole body; none when it holds more than the limit.
    std::optional<QByteArray> take(QNetworkReply& reply);

private:
    explicit BoundedBody(qint64 limit);

    // Takes in what `reply` holds now, or gives the body up if that would pass the limit.
    void takeAvailable(QNetworkReply& reply);
    void giveUp(QNetworkReply& reply);

    qint64 m_limit;
    QByteArray m_bytes;
    bool m_oversized = false;
};

} // namespace kit
