#pragma once

#include "kit/KeychainError.h"
#include "kit/SecretItem.h"
#include "kit/TokenStore.h"

#include <QString>

namespace kit {

// The link as one generic-password item of the desktop keychain (the Secret Service), keyed by service
// and account. Calls are synchronous. Failures throw KeychainError with a keychain status code:
// 0 success, `itemNotFound` for a missing item (which loads as none), any other value for a refusal.
class KeychainTokenStore final : public TokenStore {
public:
    using KeychainError = kit::KeychainError;

    // The status code of "no such item".
    static constexpr qint32 itemNotFound = SecretItem::notFound;

    explicit KeychainTokenStore(const QString& service);

    QString service() const { return m_service; }
    QString account() const { return m_account; }

    // None for a missing item and for an item that does not hold a link.
    std::optional<LinkedDevice> load() override;
    // Creates the item or replaces its data; there is never more than one.
    void save(const LinkedDevice& link) override;
    void clear() override;

private:
    QString m_service;
    QString m_account = QStringLiteral("linked-device");
};

} // namespace kit
