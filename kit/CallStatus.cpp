/*
 * Maps the call status to and from JSON. The state is kept as the server's raw word, and the typed
 * State is read from it only when phase is called. Transfer and slot are read with optional, the
 * other fields with required.
 */
#include "kit/CallStatus.h"

#include <utility>

namespace kit {

CallStatus::Transfer CallStatus::Transfer::fromJson(const json::Reader& reader)
{
    return {
        .target = reader.required<QString>(u"target"),
        .answered = reader.required<bool>(u"answered"),
    };
}

QJsonObject CallStatus::Transfer::toJson() const
{
    return json::Writer().set(u"target", target).set(u"answered", answered).object();
}

bool operator==(const CallStatus::Transfer& a, const CallStatus::Transfer& b)
{
    return json::sameFields(std::tie(a.target, a.answered), std::tie(b.target, b.answered));
}

// The typed state is stored as its text, so State::held becomes "held" and phase reads it back as
// held.
CallStatus::CallStatus(
    QString id, State state, bool heldByMe, std::optional<Transfer> transfer, std::optional<QString> slot)
    : id(std::move(id))
    , state(rawText(state))
    , heldByMe(heldByMe)
    , transfer(std::move(transfer))
    , slot(std::move(slot))
{
}

CallStatus::State CallStatus::phase() const
{
    return fromRawText<State>(state).value_or(State::other);
}

CallStatus CallStatus::fromJson(const json::Reader& reader)
{
    // Filled in field by field rather than with designated initialisers, because the user-declared
    // constructors stop CallStatus from being an aggregate.
    CallStatus status;
    status.id = reader.required<QString>(u"id");
    status.state = reader.required<QString>(u"state");
    status.heldByMe = reader.required<bool>(u"heldByMe");
    status.transfer = reader.optional<Transfer>(u"transfer");
    status.slot = reader.optional<QString>(u"slot");
    return status;
}

QJsonObject CallStatus::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"state", state)
        .set(u"heldByMe", heldByMe)
        .set(u"transfer", transfer)
        .set(u"slot", slot)
        .object();
}

bool operator==(const CallStatus& a, const CallStatus& b)
{
    return json::sameFields(std::tie(a.id, a.state, a.heldByMe, a.transfer, a.slot),
        std::tie(b.id, b.state, b.heldByMe, b.transfer, b.slot));
}

} // namespace kit
