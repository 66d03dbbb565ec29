/*
 * Links each cause code to its name through one table, which is scanned linearly in both
 * directions: by raw value to find a cause, and by cause to find its name.
 */
#include <Halyard/signalling/CauseCode.h>

namespace halyard {

namespace {
struct CauseName {
    CauseCode cause;
    const char* name;
};

// Every CauseCode case must appear here; a case missing from the table gets no name and cannot be
// read back from its raw value.
constexpr CauseName kCauses[] = {
    {CauseCode::NORMAL_CLEARING, "NORMAL_CLEARING"},
    {CauseCode::USER_BUSY, "USER_BUSY"},
    {CauseCode::CALL_REJECTED, "CALL_REJECTED"},
    {CauseCode::UNALLOCATED_NUMBER, "UNALLOCATED_NUMBER"},
    {CauseCode::INCOMPATIBLE_DESTINATION, "INCOMPATIBLE_DESTINATION"},
    {CauseCode::RECOVERY_ON_TIMER_EXPIRE, "RECOVERY_ON_TIMER_EXPIRE"},
    {CauseCode::MANDATORY_IE_MISSING, "MANDATORY_IE_MISSING"},
    {CauseCode::ALLOTTED_TIMEOUT, "ALLOTTED_TIMEOUT"},
    {CauseCode::NORMAL_TEMPORARY_FAILURE, "NORMAL_TEMPORARY_FAILURE"},
    {CauseCode::INVALID_GATEWAY, "INVALID_GATEWAY"},
    {CauseCode::ORIGINATOR_CANCEL, "ORIGINATOR_CANCEL"},
};
} // namespace

// Example: raw 487 finds ORIGINATOR_CANCEL, while raw 18, which is not in the table, gives
// nullopt.
std::optional<CauseCode> causeCodeFromRaw(int raw)
{
    for (const CauseName& entry : kCauses) {
        if (static_cast<int>(entry.cause) == raw)
            return entry.cause;
    }
    return std::nullopt;
}

QString name(CauseCode cause)
{
    for (const CauseName& entry : kCauses) {
        if (entry.cause == cause)
            return QString::fromLatin1(entry.name);
    }
    // Reached only for a cause that is not in the table, such as a value cast from an unlisted
    // integer; its name is then empty.
    return {};
}

} // namespace halyard
