#pragma once

#include <optional>

namespace halyard {

// The kinds of diagnostic line the library writes. A level names one kind (or `none`, or `all`),
// not a threshold: `info` lets only info lines through, not errors.
enum class LogLevel {
    none = 0,
    error = 1,
    warning = 2,
    success = 3,
    info = 4,
    verto = 5,
    stats = 6,
    all = 7,
};

// The level with raw value `raw`, or none outside 0 to 7.
std::optional<LogLevel> logLevelFromRaw(int raw);

} // namespace halyard
