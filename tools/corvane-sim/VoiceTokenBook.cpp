/*
 * Keeps each issued token in a hash with its user and UTC expiry; check returns null from the
 * exact expiry instant onward, not only after it.
 */
#include "VoiceTokenBook.h"

#include "RandomToken.h"

QString VoiceTokenBook::issue(const QString& sipUser, qint64 lifetimeSeconds)
{
    const QString token = randomToken();
    m_grants.insert(token, Grant{sipUser, QDateTime::currentDateTimeUtc().addSecs(lifetimeSeconds)});
    return token;
}

const VoiceTokenBook::Grant* VoiceTokenBook::check(const QString& token) const
{
    const auto it = m_grants.constFind(token);
    if (it == m_grants.cend() || it->expires <= QDateTime::currentDateTimeUtc())
        return nullptr;
    return &it.value();
}
