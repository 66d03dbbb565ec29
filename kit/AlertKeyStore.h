#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kit {

// The keychain item of this device's alert key: 32 random bytes that the server seals alerts with.
// Nothing here throws: every keychain failure reads as no key.
class AlertKeyStore {
public:
    // The group callers may share the key in; the app keeps its key without one.
    static inline const QString appGroup = QStringLiteral("group.com.vorrel.corvane");

    explicit AlertKeyStore(const QString& service, const std::optional<QString>& group = std::nullopt);

    QString service() const { return m_service; }
    std::optional<QString> group() const { return m_group; }
    QString account() const { return m_account; }

    // The stored key; none when there is none or the item does not hold exactly 32 bytes.
    std::optional<QByteArray> read() const;
    // The stored key, or a new random one stored in its place; none when no key can be stored.
    std::optional<QByteArray> key() const;
    // Removes the key; a missing key is no failure, and nothing is reported.
    void remove() const;

private:
    QString m_service;
    std::optional<QString> m_group;
    QString m_account = QStringLiteral("alert-key");
};

} // namespace kit
