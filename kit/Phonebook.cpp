/*
 * Reads and writes the phonebook and its contact and staff records through json::Reader and
 * json::Writer, with every member required. Each list is read element by element, so one bad
 * element fails the whole phonebook as badReply. Equality goes field by field: text by canonical
 * equivalence, lists by size and then in order.
 */
#include "kit/Phonebook.h"

namespace kit {

Phonebook::Contact Phonebook::Contact::fromJson(const json::Reader& reader)
{
    return {
        .id = reader.required<QString>(u"id"),
        .name = reader.required<QString>(u"name"),
        .number = reader.required<QString>(u"number"),
        .note = reader.required<QString>(u"note"),
    };
}

QJsonObject Phonebook::Contact::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"name", name)
        .set(u"number", number)
        .set(u"note", note)
        .object();
}

bool operator==(const Phonebook::Contact& a, const Phonebook::Contact& b)
{
    return json::sameFields(
        std::tie(a.id, a.name, a.number, a.note), std::tie(b.id, b.name, b.number, b.note));
}

Phonebook::Staff Phonebook::Staff::fromJson(const json::Reader& reader)
{
    return {
        .name = reader.required<QString>(u"name"),
        .extension = reader.required<QString>(u"extension"),
        .mobile = reader.required<QString>(u"mobile"),
    };
}

QJsonObject Phonebook::Staff::toJson() const
{
    return json::Writer().set(u"name", name).set(u"extension", extension).set(u"mobile", mobile).object();
}

bool operator==(const Phonebook::Staff& a, const Phonebook::Staff& b)
{
    return json::sameFields(std::tie(a.name, a.extension, a.mobile), std::tie(b.name, b.extension, b.mobile));
}

Phonebook Phonebook::fromJson(const json::Reader& reader)
{
    return {
        .contacts = reader.required<QList<Contact>>(u"contacts"),
        .staff = reader.required<QList<Staff>>(u"staff"),
    };
}

QJsonObject Phonebook::toJson() const
{
    // Lists are written as arrays in order, even when empty, since they are not optional.
    return json::Writer().set(u"contacts", contacts).set(u"staff", staff).object();
}

bool operator==(const Phonebook& a, const Phonebook& b)
{
    // Lists are equal only when they have the same size and equal elements in the same order, so
    // reordering makes them differ.
    return json::sameFields(std::tie(a.contacts, a.staff), std::tie(b.contacts, b.staff));
}

} // namespace kit
