#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kit {

// One generic-password item of the desktop keychain (the Secret Service), found by its service and
// account, and by its access group when it has one. Calls are synchronous and report the keychain's
// status: 0 for success, `notFound` for a missing item, any other value for a refusal.
class SecretItem {
public:
    // The status of "no such item".
    static constexpr qint32 notFound = -25300;

    SecretItem(const QString& service, const QString& account, const std::optional<QString>& group = {});

    struct Reading {
        qint32 status = 0;
        // The item's data; none for a missing item, a refusal, or an item that gave no data.
        std::optional<QByteArray> data;
    };
    Reading read() const;
    // Creates the item or replaces its data: there is never more than one.
    qint32 store(const QByteArray& data, const QString& label, const QString& contentType) const;
    // Removing a missing item succeeds.
    qint32 remove() const;

private:
    QString m_service;
    QString m_account;
    std::optional<QString> m_group;
};

} // namespace kit
