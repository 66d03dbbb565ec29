#pragma once

#include <QString>

#include <optional>

namespace halyard {

// Why a call ended, as a BYE carries it ("causeCode" the raw value, "cause" the name).
enum class CauseCode {
    NORMAL_CLEARING = 16,
    USER_BUSY = 17,
    CALL_REJECTED = 21,
    UNALLOCATED_NUMBER = 1,
    INCOMPATIBLE_DESTINATION = 88,
    RECOVERY_ON_TIMER_EXPIRE = 102,
    MANDATORY_IE_MISSING = 96,
    ALLOTTED_TIMEOUT = 602,
    NORMAL_TEMPORARY_FAILURE = 41,
    INVALID_GATEWAY = 608,
    ORIGINATOR_CANCEL = 487,
};

// The cause whose raw value is `raw`, or none.
std::optional<CauseCode> causeCodeFromRaw(int raw);
// The case name, "NORMAL_CLEARING", ...
QString name(CauseCode cause);

} // namespace halyard
