/*
 * Maps a mailbox and its messages to and from JSON objects through the shared reader and writer.
 * Every key is read as required, each toJson writes the same keys its fromJson reads, and each
 * equality compares exactly the fields written.
 */
#include "kit/Voicemail.h"

namespace kit {

Voicemail::Message Voicemail::Message::fromJson(const json::Reader& reader)
{
    // Ten keys, all required, under the same names toJson writes below.
    return {
        .id = reader.required<QString>(u"id"),
        .fromName = reader.required<QString>(u"fromName"),
        .fromNumber = reader.required<QString>(u"fromNumber"),
        .received = reader.required<QDateTime>(u"received"),
        .seconds = reader.required<qint64>(u"seconds"),
        .heard = reader.required<bool>(u"heard"),
        .shared = reader.required<bool>(u"shared"),
        .box = reader.required<QString>(u"box"),
        .urgent = reader.required<bool>(u"urgent"),
        .claimedByMe = reader.required<bool>(u"claimedByMe"),
    };
}

QJsonObject Voicemail::Message::toJson() const
{
    return json::Writer()
        .set(u"id", id)
        .set(u"fromName", fromName)
        .set(u"fromNumber", fromNumber)
        .set(u"received", received)
        .set(u"seconds", seconds)
        .set(u"heard", heard)
        .set(u"shared", shared)
        .set(u"box", box)
        .set(u"urgent", urgent)
        .set(u"claimedByMe", claimedByMe)
        .object();
}

bool operator==(const Voicemail::Message& a, const Voicemail::Message& b)
{
    return json::sameFields(std::tie(a.id, a.fromName, a.fromNumber, a.received, a.seconds, a.heard, a.shared,
                                a.box, a.urgent, a.claimedByMe),
        std::tie(b.id, b.fromName, b.fromNumber, b.received, b.seconds, b.heard, b.shared, b.box, b.urgent,
            b.claimedByMe));
}

Voicemail Voicemail::fromJson(const json::Reader& reader)
{
    return {
        .messages = reader.required<QList<Message>>(u"messages"),
        .newCount = reader.required<qint64>(u"new"),
        .hasBox = reader.required<bool>(u"hasBox"),
    };
}

QJsonObject Voicemail::toJson() const
{
    // The count goes out under "new", the key fromJson reads, not under the member's own name.
    return json::Writer().set(u"messages", messages).set(u"new", newCount).set(u"hasBox", hasBox).object();
}

bool operator==(const Voicemail& a, const Voicemail& b)
{
    return json::sameFields(
        std::tie(a.messages, a.newCount, a.hasBox), std::tie(b.messages, b.newCount, b.hasBox));
}

} // namespace kit
