#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The records of an AI conversation request: an item created by the user, with its text and images.
namespace halyard {

struct ImageURL {
    QString url;
    QJsonObject toDictionary() const { return {{QStringLiteral("url"), url}}; }
};

struct ConversationContent {
    QString type;
    std::optional<QString> text;
    std::optional<ImageURL> imageURL;

    ConversationContent(QString type, QString text)
        : type(std::move(type))
        , text(std::move(text))
    {
    }
    ConversationContent(QString type, ImageURL imageURL)
        : type(std::move(type))
        , imageURL(std::move(imageURL))
    {
    }
    // {"type", "text" when present, "image_url" when present}.
    QJsonObject toDictionary() const;
};

struct ConversationItem {
    QString id;
    QString type;
    QString role;
    QList<ConversationContent> content;
    QJsonObject toDictionary() const;
};

struct AiConversationParams {
    QString type;
    ConversationItem item;
    QJsonObject toDictionary() const;
};

} // namespace halyard
