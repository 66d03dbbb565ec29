#include "VoiceTokenBook.h"

#include <QRandomGenerator>

QString VoiceTokenBook::issue(const QString& sipUser, qint64 lifetimeSeconds)
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    const QString token = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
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
