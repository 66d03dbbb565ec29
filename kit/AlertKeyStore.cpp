/*
 * Reads or creates this device's alert key, kept in a secret item named by service, account and
 * optional group; key generates and stores a random key when no valid one is stored.
 */
#include "kit/AlertKeyStore.h"

#include "kit/AlertSeal.h"
#include "kit/SecretItem.h"

#include <openssl/rand.h>

namespace kit {

AlertKeyStore::AlertKeyStore(const QString& service, const std::optional<QString>& group)
    : m_service(service)
    , m_group(group)
{
}

std::optional<QByteArray> AlertKeyStore::read() const
{
    const SecretItem::Reading reading = SecretItem(m_service, m_account, m_group).read();
    // A nonzero status, missing data or a wrong length all read as no key.
    if (reading.status != 0 || !reading.data || reading.data->size() != AlertSeal::keyLength)
        return std::nullopt;
    return reading.data;
}

std::optional<QByteArray> AlertKeyStore::key() const
{
    if (std::optional<QByteArray> stored = read())
        return stored;
    QByteArray fresh(AlertSeal::keyLength, Qt::Uninitialized);
    // RAND_bytes returns 1 on success; on failure nothing is stored and no key is returned.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), int(fresh.size())) != 1)
        return std::nullopt;
    const SecretItem item(m_service, m_account, m_group);
    // Clears an item whose data was no key.
    item.remove();
    if (item.store(fresh, QStringLiteral("Corvane alert key"), QStringLiteral("application/octet-stream"))
        != 0)
        return std::nullopt;
    return fresh;
}

void AlertKeyStore::remove() const
{
    SecretItem(m_service, m_account, m_group).remove();
}

} // namespace kit
