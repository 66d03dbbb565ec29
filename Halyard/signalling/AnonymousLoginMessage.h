#pragma once

#include <Halyard/signalling/Message.h>

namespace halyard {

// "anonymous_login": connects to a target (an AI assistant) without an account.
class AnonymousLoginMessage : public Message {
public:
    AnonymousLoginMessage(const QString& targetType, const QString& targetId,
        const std::optional<QString>& targetVersionId, const QString& sessionId,
        const QJsonObject& userVariables, bool reconnection);
};

} // namespace halyard
