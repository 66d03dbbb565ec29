#pragma once

#include <QString>

#include <optional>

namespace halyard {

// Why a call ended, as far as anyone said: the clearing cause of a local hang-up, or what the
// gateway's BYE carried. Deliberately without equality: two DONE states are equal whatever their reasons.
struct CallTerminationReason {
    std::optional<QString> cause = std::nullopt; // e.g. "NORMAL_CLEARING"
    std::optional<int> causeCode = std::nullopt; // e.g. 16
    std::optional<int> sipCode = std::nullopt;
    std::optional<QString> sipReason = std::nullopt;
    std::optional<QString> sipCallId = std::nullopt;
};

} // namespace halyard
