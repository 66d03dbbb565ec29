/*
 * Builds the "conversation.item.create" request for a user message to the assistant. The text and
 * each image become content entries, which are wrapped in a user "message" item whose dictionary
 * becomes the Message params under AI_CONVERSATION.
 */
#include <Halyard/signalling/AIConversationMessage.h>

#include <Halyard/signalling/AiConversationParams.h>

namespace halyard {

namespace {
QJsonObject conversationParams(const QString& messageId, const QString& message,
    const std::optional<QStringList>& images, const QString& imageFormat)
{
    // Text comes first, then images in their given order; with empty text and no usable image the
    // item is sent with an empty content list.
    QList<ConversationContent> contents;
    if (!message.isEmpty())
        contents.append(ConversationContent(QStringLiteral("input_text"), message));
    // A nullopt image list iterates an empty list, so it adds nothing.
    for (const QString& image : images.value_or(QStringList())) {
        if (image.isEmpty())
            continue;
        // Example: image "abc" with format "png" becomes "data:image/png;base64,abc"; an entry
        // already starting with "data:image/" is kept unchanged.
        const QString url = image.startsWith(QLatin1String("data:image/"))
            ? image
            : QStringLiteral("data:image/") + imageFormat + QStringLiteral(";base64,") + image;
        contents.append(ConversationContent(QStringLiteral("image_url"), ImageURL {url}));
    }
    const AiConversationParams params {
        QStringLiteral("conversation.item.create"),
        ConversationItem {messageId, QStringLiteral("message"), QStringLiteral("user"), contents},
    };
    return params.toDictionary();
}
} // namespace

AIConversationMessage::AIConversationMessage(const QString& messageId, const QString& message,
    const std::optional<QStringList>& images, const QString& imageFormat)
    : Message(conversationParams(messageId, message, images, imageFormat), Method::AI_CONVERSATION)
{
}

} // namespace halyard
