#include <Halyard/log/TxDefaultLogger.h>

#include <cstdio>

namespace halyard {

void TxDefaultLogger::log(LogLevel, const QString& message)
{
    // One write per entry, so that lines from several threads never interleave.
    const QByteArray bytes = message.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace halyard
