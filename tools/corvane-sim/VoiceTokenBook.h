#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// The voice tokens the PBX hands out and the voice gateway accepts: one book shared by both,
// as the real PBX and gateway share their credential service.
class VoiceTokenBook {
public:
    struct Grant {
        QString sipUser;
        QDateTime expires;
    };

    // A fresh random token for `sipUser`, valid for `lifetimeSeconds`.
    QString issue(const QString& sipUser, qint64 lifetimeSeconds);
    // The grant behind `token`, or nullptr when it is unknown or expired.
    const Grant* check(const QString& token) const;

private:
    QHash<QString, Grant> m_grants;
};
