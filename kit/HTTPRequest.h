#pragma once

#include "kit/ReplyLimit.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

namespace kit {

// One fully framed HTTP request, as the client hands it to its transport.
struct HTTPRequest {
    QUrl url;
    QByteArray method;
    // Header fields in the order they were set.
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    std::chrono::milliseconds timeout {std::chrono::seconds(20)};
    // The most the reply's body may hold (see ReplyLimit.h).
    qint64 replyLimit = ReplyLimit::record;
    // Whether a 2xx reply's body goes into a file (HTTPReply::file) rather than memory: for a body too
    // large to hold whole, or to take in on the main thread. The body of any other status stays in
    // memory, within ReplyLimit::record.
    bool bodyInFile = false;

    void setHeader(const QByteArray& name, const QByteArray& value)
    {
        for (auto& field : headers) {
            if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
                field.second = value;
                return;
            }
        }
        headers.append({name, value});
    }

    // The value of a header field (names compare case-insensitively); none when it isn't set.
    std::optional<QByteArray> header(const QByteArray& name) const
    {
        for (const auto& field : headers) {
            if (field.first.compare(name, Qt::CaseInsensitive) == 0)
                return field.second;
        }
        return std::nullopt;
    }
};

} // namespace kit
