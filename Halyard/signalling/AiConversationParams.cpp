/*
 * Turns the conversation records into JSON from the bottom up. An item serialises each of its
 * content entries, in list order, into a "content" array, and the params put that item under
 * "item", beside "type".
 */
#include <Halyard/signalling/AiConversationParams.h>

#include <QJsonArray>

namespace halyard {

QJsonObject ConversationContent::toDictionary() const
{
    QJsonObject dictionary {{QStringLiteral("type"), type}};
    // Only the fields that are present are written; each of the two constructors fills just one of
    // them.
    if (text)
        dictionary.insert(QStringLiteral("text"), *text);
    if (imageURL)
        dictionary.insert(QStringLiteral("image_url"), imageURL->toDictionary());
    return dictionary;
}

QJsonObject ConversationItem::toDictionary() const
{
    QJsonArray contents;
    for (const ConversationContent& entry : content)
        contents.append(entry.toDictionary());
    return QJsonObject {
        {QStringLiteral("id"), id},
        {QStringLiteral("type"), type},
        {QStringLiteral("role"), role},
        {QStringLiteral("content"), contents},
    };
}

QJsonObject AiConversationParams::toDictionary() const
{
    return QJsonObject {{QStringLiteral("type"), type}, {QStringLiteral("item"), item.toDictionary()}};
}

} // namespace halyard
