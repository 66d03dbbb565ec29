/*
 * Keeps the device link in one keychain item named by the service and the fixed account, opening a
 * fresh SecretItem for each call and turning any non-zero status into KeychainError.
 */
#include "kit/KeychainTokenStore.h"

#include "kit/SecretItem.h"

namespace kit {

KeychainTokenStore::KeychainTokenStore(const QString& service)
    : m_service(service)
{
}

std::optional<LinkedDevice> KeychainTokenStore::load()
{
    const SecretItem::Reading reading = SecretItem(m_service, m_account).read();
    // A missing item means no link, not a failure.
    if (reading.status == itemNotFound)
        return std::nullopt;
    // A read that reports success but returns no data throws too, with status 0.
    if (reading.status != 0 || !reading.data)
        throw KeychainError(reading.status);
    // Bytes that are not a link in the local form load as none instead of throwing.
    return LinkedDevice::decode(*reading.data);
}

void KeychainTokenStore::save(const LinkedDevice& link)
{
    const qint32 status = SecretItem(m_service, m_account)
                              .store(link.encode(), QStringLiteral("Corvane device link"),
                                  QStringLiteral("application/json"));
    if (status != 0)
        throw KeychainError(status);
}

void KeychainTokenStore::clear()
{
    const qint32 status = SecretItem(m_service, m_account).remove();
    if (status != 0)
        throw KeychainError(status);
}

} // namespace kit
