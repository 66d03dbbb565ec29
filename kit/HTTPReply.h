#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

namespace kit {

// What came back for one request: the HTTP status, the header fields and the body, for every status.
struct HTTPReply {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

} // namespace kit
