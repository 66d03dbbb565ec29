/*
 * Maps the alerts inbox to and from JSON. Each Item and the list itself read every field with
 * required and write every field back under the same key, so what toJson writes is what fromJson
 * reads. Equality goes field by field through json::sameFields over the same members that the JSON
 * carries.
 */
#include "kit/AlertList.h"

namespace kit {

AlertList::Item AlertList::Item::fromJson(const json::Reader& reader)
{
    return {
        .id = reader.required<QString>(u"id"),
        .kind = reader.required<QString>(u"kind"),
        .title = reader.required<QString>(u"title"),
        .body = reader.required<QString>(u"body"),
        .urgent = reader.required<bool>(u"urgent"),
        .at = reader.required<QDateTime>(u"at"),
        .seen = reader.required<bool>(u"seen"),
    };
}

QJsonObject AlertList::Item::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"kind", kind)
        .set(u"title", title)
        .set(u"body", body)
        .set(u"urgent", urgent)
        .set(u"at", at)
        .set(u"seen", seen)
        .object();
}

bool operator==(const AlertList::Item& a, const AlertList::Item& b)
{
    return json::sameFields(std::tie(a.id, a.kind, a.title, a.body, a.urgent, a.at, a.seen),
        std::tie(b.id, b.kind, b.title, b.body, b.urgent, b.at, b.seen));
}

AlertList AlertList::fromJson(const json::Reader& reader)
{
    // The unseen count arrives as its own field and is not worked out from the items' seen flags,
    // so the two can disagree.
    return {
        .alerts = reader.required<QList<Item>>(u"alerts"),
        .unseen = reader.required<qint64>(u"unseen"),
    };
}

QJsonObject AlertList::toJson() const
{
    return json::Writer().set(u"alerts", alerts).set(u"unseen", unseen).object();
}

bool operator==(const AlertList& a, const AlertList& b)
{
    return json::sameFields(std::tie(a.alerts, a.unseen), std::tie(b.alerts, b.unseen));
}

} // namespace kit
