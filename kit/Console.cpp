/*
 * Maps one operator console snapshot to and from JSON. Console reads the user's own line, three
 * lists of calls, the staff and the targets, and each list entry is read by its nested type's
 * fromJson. Each nested type writes the same keys it reads, and equality compares the same members
 * through json::sameFields, so a round trip through toJson and fromJson gives an equal value.
 */
#include "kit/Console.h"

namespace kit {

Console::Mine Console::Mine::fromJson(const json::Reader& reader)
{
    return {
        .number = reader.required<QString>(u"number"),
        .name = reader.required<QString>(u"name"),
        .hasPhone = reader.required<bool>(u"hasPhone"),
    };
}

QJsonObject Console::Mine::toJson() const
{
    return json::Writer().set(u"number", number).set(u"name", name).set(u"hasPhone", hasPhone).object();
}

bool operator==(const Console::Mine& a, const Console::Mine& b)
{
    return json::sameFields(std::tie(a.number, a.name, a.hasPhone), std::tie(b.number, b.name, b.hasPhone));
}

Console::Call Console::Call::fromJson(const json::Reader& reader)
{
    // The first five fields are read with required and the last six with optional, so a call with
    // no detail, slot or recall time still reads. The key "for" is a C++ keyword, so it lands in
    // forWhom.
    return {
        .id = reader.required<QString>(u"id"),
        .caller = reader.required<QString>(u"caller"),
        .number = reader.required<QString>(u"number"),
        .forWhom = reader.required<QString>(u"for"),
        .since = reader.required<QDateTime>(u"since"),
        .detail = reader.optional<QString>(u"detail"),
        .ringingMe = reader.optional<bool>(u"ringingMe"),
        .held = reader.optional<bool>(u"held"),
        .mine = reader.optional<bool>(u"mine"),
        .slot = reader.optional<QString>(u"slot"),
        .recallAt = reader.optional<QDateTime>(u"recallAt"),
    };
}

// Writes "for" back from forWhom, and writes the optional fields through the same set calls as the
// required ones.
QJsonObject Console::Call::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"caller", caller)
        .set(u"number", number)
        .set(u"for", forWhom)
        .set(u"since", since)
        .set(u"detail", detail)
        .set(u"ringingMe", ringingMe)
        .set(u"held", held)
        .set(u"mine", mine)
        .set(u"slot", slot)
        .set(u"recallAt", recallAt)
        .object();
}

// The optional flags are compared as they are, so a call whose held is empty differs from one
// whose held is false.
bool operator==(const Console::Call& a, const Console::Call& b)
{
    return json::sameFields(std::tie(a.id, a.caller, a.number, a.forWhom, a.since, a.detail, a.ringingMe,
                                a.held, a.mine, a.slot, a.recallAt),
        std::tie(b.id, b.caller, b.number, b.forWhom, b.since, b.detail, b.ringingMe, b.held, b.mine, b.slot,
            b.recallAt));
}

Console::Person Console::Person::fromJson(const json::Reader& reader)
{
    // app is a person's only optional field; newMessages is read as a 64-bit integer.
    return {
        .number = reader.required<QString>(u"number"),
        .name = reader.required<QString>(u"name"),
        .kind = reader.required<QString>(u"kind"),
        .detail = reader.required<QString>(u"detail"),
        .newMessages = reader.required<qint64>(u"newMessages"),
        .me = reader.required<bool>(u"me"),
        .app = reader.optional<bool>(u"app"),
    };
}

QJsonObject Console::Person::toJson() const
{
    return json::Writer()
        .set(u"number", number)
        .set(u"name", name)
        .set(u"kind", kind)
        .set(u"detail", detail)
        .set(u"newMessages", newMessages)
        .set(u"me", me)
        .set(u"app", app)
        .object();
}

bool operator==(const Console::Person& a, const Console::Person& b)
{
    return json::sameFields(std::tie(a.number, a.name, a.kind, a.detail, a.newMessages, a.me, a.app),
        std::tie(b.number, b.name, b.kind, b.detail, b.newMessages, b.me, b.app));
}

// A target is only a number and its label, and both are required.
Console::Target Console::Target::fromJson(const json::Reader& reader)
{
    return {
        .number = reader.required<QString>(u"number"),
        .label = reader.required<QString>(u"label"),
    };
}

QJsonObject Console::Target::toJson() const
{
    return json::Writer().set(u"number", number).set(u"label", label).object();
}

bool operator==(const Console::Target& a, const Console::Target& b)
{
    return json::sameFields(std::tie(a.number, a.label), std::tie(b.number, b.label));
}

Console Console::fromJson(const json::Reader& reader)
{
    // All six keys are read with required, including the three call lists, which share the one
    // Call type.
    return {
        .mine = reader.required<Mine>(u"mine"),
        .ringing = reader.required<QList<Call>>(u"ringing"),
        .talking = reader.required<QList<Call>>(u"talking"),
        .parked = reader.required<QList<Call>>(u"parked"),
        .people = reader.required<QList<Person>>(u"people"),
        .targets = reader.required<QList<Target>>(u"targets"),
    };
}

QJsonObject Console::toJson() const
{
    return json::Writer()
        .set(u"mine", mine)
        .set(u"ringing", ringing)
        .set(u"talking", talking)
        .set(u"parked", parked)
        .set(u"people", people)
        .set(u"targets", targets)
        .object();
}

// Equality covers the whole snapshot, with each list compared as a whole through sameFields.
bool operator==(const Console& a, const Console& b)
{
    return json::sameFields(std::tie(a.mine, a.ringing, a.talking, a.parked, a.people, a.targets),
        std::tie(b.mine, b.ringing, b.talking, b.parked, b.people, b.targets));
}

} // namespace kit
