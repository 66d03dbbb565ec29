/*
 * Compresses bytes with zlib into a gzip or a zlib stream, optionally followed by a run of zero
 * bytes that are fed to the compressor in 1 MiB blocks, so a large zero tail never has to exist
 * uncompressed in full. Any coding other than "gzip" or "deflate", or a failure to set up the
 * compressor, gives an empty result.
 */
#include "support/Compressed.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace support {

QByteArray compressed(const QByteArray& coding, const QByteArray& bytes, qint64 zeros)
{
    if (coding != "gzip" && coding != "deflate")
        return {};
    // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its own allocation.
    z_stream stream {};
    // A gzip wrapper, or a zlib one.
    const int windowBits = coding == "gzip" ? 15 + 16 : 15;
    // Best compression with memory level 9.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    // Runs deflate into a 64 KiB buffer again for as long as a call fills it completely, since
    // more output may then still be pending.
    const auto feed = [&stream, &out](const QByteArray& in, int flush) {
        // zlib's next_in is not const, hence the cast; deflate only reads the input.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        stream.avail_in = uInt(in.size());
        std::array<char, 64 * 1024> buffer {};
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.data(), qsizetype(buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    // With no zeros the bytes alone finish the stream; otherwise the last zero block does.
    feed(bytes, zeros > 0 ? Z_NO_FLUSH : Z_FINISH);
    const QByteArray block(1024 * 1024, '\0');
    // For example zeros of 2.5 MiB give blocks of 1 MiB, 1 MiB and 0.5 MiB, and only the last,
    // where now equals left, is fed with Z_FINISH.
    for (qint64 left = zeros; left > 0; left -= block.size()) {
        const qint64 now = std::min<qint64>(left, block.size());
        feed(block.left(qsizetype(now)), now == left ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&stream);
    return out;
}

} // namespace support
