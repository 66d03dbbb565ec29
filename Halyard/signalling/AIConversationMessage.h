#pragma once

#include <Halyard/signalling/Message.h>

#include <QStringList>

namespace halyard {

// "ai_conversation": a user message to the AI assistant, with its text and images.
class AIConversationMessage : public Message {
public:
    // Empty text and empty images are left out; an image that is not yet a "data:image/" URL becomes
    // "data:image/<imageFormat>;base64,<image>".
    AIConversationMessage(const QString& messageId, const QString& message,
        const std::optional<QStringList>& images = std::nullopt,
        const QString& imageFormat = QStringLiteral("jpeg"));
};

} // namespace halyard
