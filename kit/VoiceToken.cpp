/*
 * Maps the voice-service credential to and from a JSON object with the keys provider, token,
 * sipUser and expiresIn. Every key is read as required, and equality compares exactly the four
 * fields that toJson writes.
 */
#include "kit/VoiceToken.h"

namespace kit {

VoiceToken VoiceToken::fromJson(const json::Reader& reader)
{
    return {
        .provider = reader.required<QString>(u"provider"),
        .token = reader.required<QString>(u"token"),
        .sipUser = reader.required<QString>(u"sipUser"),
        .expiresIn = reader.required<qint64>(u"expiresIn"),
    };
}

QJsonObject VoiceToken::toJson() const
{
    return json::Writer()
        .set(u"provider", provider)
        .set(u"token", token)
        .set(u"sipUser", sipUser)
        .set(u"expiresIn", expiresIn)
        .object();
}

bool operator==(const VoiceToken& a, const VoiceToken& b)
{
    return json::sameFields(std::tie(a.provider, a.token, a.sipUser, a.expiresIn),
        std::tie(b.provider, b.token, b.sipUser, b.expiresIn));
}

} // namespace kit
