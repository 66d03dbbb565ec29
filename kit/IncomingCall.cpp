/*
 * Reads, writes and compares incoming calls and their callers as JSON objects. It keeps the
 * server's state word as text, while phase gives its typed reading. It also checks call ids before
 * they go into request paths.
 */
#include "kit/IncomingCall.h"

#include <algorithm>
#include <utility>

namespace kit {

IncomingCall::Caller IncomingCall::Caller::fromJson(const json::Reader& reader)
{
    return {
        .number = reader.required<QString>(u"number"),
        .name = reader.required<QString>(u"name"),
    };
}

QJsonObject IncomingCall::Caller::toJson() const
{
    return json::Writer().set(u"number", number).set(u"name", name).object();
}

bool operator==(const IncomingCall::Caller& a, const IncomingCall::Caller& b)
{
    return json::sameFields(std::tie(a.number, a.name), std::tie(b.number, b.name));
}

IncomingCall::IncomingCall(QString id, State state, std::optional<Caller> from)
    : id(std::move(id))
    , state(rawText(state))
    , from(std::move(from))
{
}

IncomingCall::State IncomingCall::phase() const
{
    // An unknown word falls back to ended: "ringing" gives ringing, but "missed" gives ended.
    return fromRawText<State>(state).value_or(State::ended);
}

bool IncomingCall::isValidID(const QString& id)
{
    // The length counts UTF-8 bytes, not characters. Every byte of a non-ASCII character lies
    // outside the allowed ranges, so such an id fails.
    const QByteArray bytes = id.toUtf8();
    if (bytes.isEmpty() || bytes.size() > 64)
        return false;
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) {
        return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || byte == '_' || byte == '-';
    });
}

IncomingCall IncomingCall::fromJson(const json::Reader& reader)
{
    IncomingCall call;
    call.id = reader.required<QString>(u"id");
    // The state is read as any string and not checked against the known words, so an unknown state
    // survives a round trip.
    call.state = reader.required<QString>(u"state");
    call.from = reader.optional<Caller>(u"from");
    return call;
}

QJsonObject IncomingCall::toJson() const
{
    return json::Writer().set(u"id", id).set(u"state", state).set(u"from", from).object();
}

bool operator==(const IncomingCall& a, const IncomingCall& b)
{
    return json::sameFields(std::tie(a.id, a.state, a.from), std::tie(b.id, b.state, b.from));
}

} // namespace kit
