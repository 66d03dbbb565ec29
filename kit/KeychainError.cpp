/*
 * Builds the message once, at construction, so what() can return a pointer that lasts as long as
 * the error.
 */
#include "kit/KeychainError.h"

namespace kit {

KeychainError::KeychainError(qint32 status)
    : m_status(status)
    , m_what(message().toUtf8())
{
}

QString KeychainError::message() const
{
    return QStringLiteral("This device's Keychain refused to keep the link (error %1).").arg(m_status);
}

} // namespace kit
