#pragma once

#include "kit/Json.h"

#include <QJsonObject>
#include <QString>

namespace kit {

// The credential with which the phone logs in to the voice service.
struct VoiceToken {
    QString provider;
    QString token;
    QString sipUser;
    // Lifetime in seconds.
    qint64 expiresIn = 0;

    static VoiceToken fromJson(const json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const VoiceToken& a, const VoiceToken& b);
};

} // namespace kit
