/*
 * Checks the CallState value type through table-driven cases: which states compare equal, and what
 * name and reason text each state yields. It also checks whether each state counts as active or
 * held, and how raw strings parse into call directions and network reasons. Equality looks at the
 * case and at the network reason that RECONNECTING and DROPPED carry. A DONE's termination reason
 * is ignored by equality. Raw parsing is exact, so capitals, spacing and spelling must all match.
 */
#include <Halyard/call/CallDirection.h>
#include <Halyard/call/CallState.h>

#include <gtest/gtest.h>

using halyard::CallDirection;
using halyard::CallState;
using halyard::CallTerminationReason;
using Reason = halyard::CallState::Reason;

namespace {

// Builds a termination reason with the text USER_BUSY, the cause code 17 and its last three
// optional fields empty. It gives DONE a cause that reasonText and terminationReason can read
// back.
CallTerminationReason userBusy()
{
    return CallTerminationReason {QStringLiteral("USER_BUSY"), 17, std::nullopt, std::nullopt, std::nullopt};
}

// The first two rows show that a DONE with any cause equals any other DONE, so == cannot tell
// causes apart. The last rows show that the same reason under RECONNECTING and DROPPED is still
// unequal, because the case differs.
TEST(CallState, EqualityComparesCasesAndNetworkReasonsButNotTerminationReasons)
{
    struct Case {
        const char* name;
        CallState left;
        CallState right;
        bool equal;
    };
    const Case cases[] = {
        {"DONE with a cause vs DONE without", CallState::DONE(userBusy()), CallState::DONE(), true},
        {"DONE with different causes", CallState::DONE(userBusy()),
            CallState::DONE(CallTerminationReason {QStringLiteral("NORMAL_CLEARING"), 16}), true},
        {"RECONNECTING same reason", CallState::RECONNECTING(Reason::networkSwitch),
            CallState::RECONNECTING(Reason::networkSwitch), true},
        {"RECONNECTING other reason", CallState::RECONNECTING(Reason::networkSwitch),
            CallState::RECONNECTING(Reason::networkLost), false},
        {"DROPPED other reason", CallState::DROPPED(Reason::networkLost),
            CallState::DROPPED(Reason::serverError), false},
        {"RECONNECTING vs DROPPED same reason", CallState::RECONNECTING(Reason::networkLost),
            CallState::DROPPED(Reason::networkLost), false},
        {"ACTIVE vs HELD", CallState::ACTIVE(), CallState::HELD(), false},
        {"NEW vs NEW", CallState::NEW(), CallState::NEW(), true},
        {"DONE vs NEW", CallState::DONE(), CallState::NEW(), false},
    };
    // Each failure is streamed with the row's name, so a mismatch points to its case.
    for (const Case& c : cases)
        EXPECT_EQ(c.left == c.right, c.equal) << c.name;
}

// reasonText comes from a DONE's cause text or from the network reason's display text. A DONE
// whose cause has only a code (16, no text) gives nullopt, just like a DONE with no cause. Only
// ACTIVE and HELD count as active-or-held.
TEST(CallState, NamesReasonTextsAndActiveOrHeld)
{
    struct Case {
        CallState state;
        const char* name;
        std::optional<QString> reasonText;
        bool activeOrHeld;
    };
    const Case cases[] = {
        {CallState::NEW(), "NEW", std::nullopt, false},
        {CallState::CONNECTING(), "CONNECTING", std::nullopt, false},
        {CallState::RINGING(), "RINGING", std::nullopt, false},
        {CallState::ACTIVE(), "ACTIVE", std::nullopt, true},
        {CallState::HELD(), "HELD", std::nullopt, true},
        {CallState::DONE(userBusy()), "DONE", QStringLiteral("USER_BUSY"), false},
        {CallState::DONE(), "DONE", std::nullopt, false},
        {CallState::DONE(CallTerminationReason {std::nullopt, 16}), "DONE", std::nullopt, false},
        {CallState::RECONNECTING(Reason::networkSwitch), "RECONNECTING", QStringLiteral("Network switched"),
            false},
        {CallState::DROPPED(Reason::networkLost), "DROPPED", QStringLiteral("Network lost"), false},
        {CallState::DROPPED(Reason::serverError), "DROPPED", QStringLiteral("Server error"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.state.name(), QString::fromLatin1(c.name));
        EXPECT_EQ(c.state.reasonText(), c.reasonText) << c.name;
        EXPECT_EQ(c.state.isActiveOrHeld(), c.activeOrHeld) << c.name;
    }
    // terminationReason is optional, so it is asserted present before it is dereferenced. The code
    // 17 given to userBusy comes back unchanged.
    ASSERT_TRUE(CallState::DONE(userBusy()).terminationReason());
    EXPECT_EQ(CallState::DONE(userBusy()).terminationReason()->causeCode, 17);
}

// Only the exact lower-case direction strings parse. A capitalised, all-capital, empty or
// space-prefixed string gives nullopt.
TEST(CallState, RawValuesReadBackExactlyAndCaseSensitively)
{
    struct Case {
        const char* raw;
        std::optional<CallDirection> direction;
    };
    const Case directions[] = {
        {"inbound", CallDirection::INBOUND},
        {"outbound", CallDirection::OUTBOUND},
        {"attach", CallDirection::ATTACH},
        {"Inbound", std::nullopt},
        {"ATTACH", std::nullopt},
        {"", std::nullopt},
        {" inbound", std::nullopt},
    };
    for (const Case& c : directions)
        EXPECT_EQ(halyard::callDirectionFromRawValue(QString::fromLatin1(c.raw)), c.direction) << c.raw;
    // Round trip: rawValue's output for each of the three directions parses back to that same
    // direction.
    for (CallDirection direction : {CallDirection::INBOUND, CallDirection::OUTBOUND, CallDirection::ATTACH})
        EXPECT_EQ(halyard::callDirectionFromRawValue(halyard::rawValue(direction)), direction);

    // Reason raw values are the same texts that reasonText returns. A lower-case or
    // identifier-style spelling does not parse.
    EXPECT_EQ(
        halyard::callStateReasonFromRawValue(QStringLiteral("Network switched")), Reason::networkSwitch);
    EXPECT_EQ(halyard::callStateReasonFromRawValue(QStringLiteral("Network lost")), Reason::networkLost);
    EXPECT_EQ(halyard::callStateReasonFromRawValue(QStringLiteral("Server error")), Reason::serverError);
    EXPECT_EQ(halyard::callStateReasonFromRawValue(QStringLiteral("network lost")), std::nullopt);
    EXPECT_EQ(halyard::callStateReasonFromRawValue(QStringLiteral("networkLost")), std::nullopt);
}

} // namespace
