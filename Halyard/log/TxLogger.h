#pragma once

#include <Halyard/log/LogLevel.h>

#include <QString>

namespace halyard {

// The sink that receives every line the shared Logger lets through. It is called on the thread
// of the logging call, possibly from several threads at once, so implementations must be thread-safe.
class TxLogger {
public:
    virtual ~TxLogger() = default;
    // `message` is the finished line: prefix, time, glyph, text and the closing line feed.
    virtual void log(LogLevel level, const QString& message) = 0;
};

} // namespace halyard
