#pragma once

#include <Halyard/log/TxLogger.h>

namespace halyard {

// The default sink: writes each line to standard output, followed by a line feed of its own.
class TxDefaultLogger : public TxLogger {
public:
    void log(LogLevel level, const QString& message) override;
};

} // namespace halyard
