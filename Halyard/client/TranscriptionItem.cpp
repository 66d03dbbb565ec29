/*
 * Turns a final flag into an item whose isPartial is its inverse, taking image URLs from the
 * metadata.
 */
#include <Halyard/client/TranscriptionItem.h>

#include <Halyard/signalling/JsonDecodingError.h>

namespace halyard {

TranscriptionItem TranscriptionItem::withFinalFlag(const QString& id, const QString& role,
    const QString& content, bool isFinal, const QDateTime& timestamp, const std::optional<QString>& itemType,
    const std::optional<QJsonObject>& metadata)
{
    // Without metadata the item has no images.
    return TranscriptionItem {id, role, content, !isFinal, timestamp, itemType, metadata,
        metadata ? json::stringsOrNone(*metadata, QStringLiteral("image_urls")) : std::nullopt};
}

} // namespace halyard
