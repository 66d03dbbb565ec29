#pragma once

#include <QByteArray>

namespace support {

// `bytes`, then `zeros` zero bytes, compressed as the content coding `coding` names it: "gzip", or
// "deflate" (a zlib stream). Empty when the coding is unknown.
QByteArray compressed(const QByteArray& coding, const QByteArray& bytes, qint64 zeros = 0);

} // namespace support
