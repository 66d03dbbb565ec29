#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace halyard {

// One entry of a conversation with an AI assistant: words of the user or of the assistant (perhaps
// still growing), or a message the user sent with images.
struct TranscriptionItem {
    // The item's identity: two items with equal ids are the same item.
    QString id;
    // Who spoke: "user", "assistant", or what the gateway named; "unknown" when it named nobody.
    QString role;
    // The words, or "Image attached" for a message of images only.
    QString content;
    // The item may still grow or change.
    bool isPartial = false;
    // When the item was made or last changed.
    QDateTime timestamp;
    // Its kind: "response_delta", "text_message", "text_message_with_image", or a user item's content type.
    std::optional<QString> itemType;
    std::optional<QJsonObject> metadata;
    // Image URLs or data URLs attached to a user message.
    std::optional<QStringList> imageUrls;

    // An item told by its final flag, whose images are the metadata's "image_urls" when that is a list
    // of texts.
    static TranscriptionItem withFinalFlag(const QString& id, const QString& role, const QString& content,
        bool isFinal, const QDateTime& timestamp, const std::optional<QString>& itemType,
        const std::optional<QJsonObject>& metadata);

    bool isFinal() const { return !isPartial; }
    bool hasImages() const { return imageUrls && !imageUrls->isEmpty(); }
    qsizetype imageCount() const { return imageUrls ? imageUrls->size() : 0; }

    friend bool operator==(const TranscriptionItem&, const TranscriptionItem&) = default;
};

} // namespace halyard
