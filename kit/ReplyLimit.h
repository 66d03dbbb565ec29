#pragma once

#include <QtGlobal>

namespace kit {

// The most a reply body may hold, by what the reply carries. The transport gives a body up as soon as
// its announced length or the bytes received pass the request's limit, and the request fails as
// CorvaneError::badReply: a hostile or broken server can neither fill the memory nor hold up the app.
struct ReplyLimit {
    // A record or an error body: no record of the API comes near 1 MiB.
    static constexpr qint64 record = 1024 * 1024;
    // The office's lists: phonebook, console, voicemail and alerts. A phonebook row takes about 150
    // bytes, so this holds some 100,000 rows, several times the largest office's contacts and staff.
    static constexpr qint64 list = 16 * 1024 * 1024;
    // A voicemail message's audio, in whatever format the server keeps it: over an hour at 8 kHz and
    // 16 bits, some minutes of CD-quality sound.
    static constexpr qint64 audio = 64 * 1024 * 1024;
};

} // namespace kit
