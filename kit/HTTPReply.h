#pragma once

#include "kit/BodyFile.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

namespace kit {

// What came back for one request: the HTTP status, the header fields and the body, for every status.
struct HTTPReply {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // For a request with bodyInFile and a 2xx status: the body, which `body` then leaves empty.
    std::optional<BodyFile> file = std::nullopt;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

} // namespace kit
