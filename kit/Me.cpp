/*
 * Reads and writes the record of whom the device belongs to, with its three nested records,
 * through json::Reader and json::Writer. Keys are therefore snake-case, and every nested member is
 * required. Reading is strict: a missing or wrongly typed member anywhere, even deep inside
 * `user`, fails the whole record as badReply. Equality compares text members by canonical
 * equivalence.
 */
#include "kit/Me.h"

namespace kit {

Me::User Me::User::fromJson(const json::Reader& reader)
{
    return {
        .id = reader.required<QString>(u"id"),
        .username = reader.required<QString>(u"username"),
        .name = reader.required<QString>(u"name"),
        .role = reader.required<QString>(u"role"),
    };
}

QJsonObject Me::User::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"username", username)
        .set(u"name", name)
        .set(u"role", role)
        .object();
}

bool operator==(const Me::User& a, const Me::User& b)
{
    return json::sameFields(
        std::tie(a.id, a.username, a.name, a.role), std::tie(b.id, b.username, b.name, b.role));
}

Me::Extension Me::Extension::fromJson(const json::Reader& reader)
{
    // Looked up as "display_name". An incoming "displayName" also matches, because keys are
    // converted back before they are compared.
    return {
        .id = reader.required<QString>(u"id"),
        .number = reader.required<QString>(u"number"),
        .displayName = reader.required<QString>(u"displayName"),
    };
}

QJsonObject Me::Extension::toJson() const
{
    return json::Writer().set(u"id", id).set(u"number", number).set(u"displayName", displayName).object();
}

bool operator==(const Me::Extension& a, const Me::Extension& b)
{
    return json::sameFields(std::tie(a.id, a.number, a.displayName), std::tie(b.id, b.number, b.displayName));
}

Me::Device Me::Device::fromJson(const json::Reader& reader)
{
    return {
        .id = reader.required<QString>(u"id"),
        .kind = reader.required<QString>(u"kind"),
        .label = reader.required<QString>(u"label"),
    };
}

QJsonObject Me::Device::toJson() const
{
    return json::Writer().set(u"id", id).set(u"kind", kind).set(u"label", label).object();
}

bool operator==(const Me::Device& a, const Me::Device& b)
{
    return json::sameFields(std::tie(a.id, a.kind, a.label), std::tie(b.id, b.kind, b.label));
}

Me Me::fromJson(const json::Reader& reader)
{
    return {
        .user = reader.required<User>(u"user"),
        .extension = reader.required<Extension>(u"extension"),
        .device = reader.required<Device>(u"device"),
        .console = reader.optional<bool>(u"console"),
    };
}

QJsonObject Me::toJson() const
{
    return json::Writer()
        .set(u"user", user)
        .set(u"extension", extension)
        .set(u"device", device)
        .set(u"console", console)
        .object();
}

bool operator==(const Me& a, const Me& b)
{
    // The console compares as an optional, so empty and false differ here even though both hide
    // the console.
    return json::sameFields(std::tie(a.user, a.extension, a.device, a.console),
        std::tie(b.user, b.extension, b.device, b.console));
}

} // namespace kit
