/*
 * Maps one alert's words to and from JSON under the keys v, id, kind, title and body, all read
 * with required, and compares two of them field by field; open decodes an alert's plaintext into
 * this shape.
 */
#include "kit/AlertWords.h"

namespace kit {

AlertWords AlertWords::fromJson(const json::Reader& reader)
{
    return {
        .v = reader.required<qint64>(u"v"),
        .id = reader.required<QString>(u"id"),
        .kind = reader.required<QString>(u"kind"),
        .title = reader.required<QString>(u"title"),
        .body = reader.required<QString>(u"body"),
    };
}

QJsonObject AlertWords::toJson() const
{
    return json::Writer()
        .set(u"v", v)
        .set(u"id", id)
        .set(u"kind", kind)
        .set(u"title", title)
        .set(u"body", body)
        .object();
}

bool operator==(const AlertWords& a, const AlertWords& b)
{
    return json::sameFields(
        std::tie(a.v, a.id, a.kind, a.title, a.body), std::tie(b.v, b.id, b.kind, b.title, b.body));
}

} // namespace kit
