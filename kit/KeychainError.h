#pragma once

#include <QString>

#include <exception>

namespace kit {

// The keychain refused to read, keep or remove the device link. `status` is the keychain status code
// of the failed call; 0 when a read succeeded without returning data.
class KeychainError : public std::exception {
public:
    explicit KeychainError(qint32 status);

    qint32 status() const { return m_status; }
    // "This device's Keychain refused to keep the link (error <status>)."
    QString message() const;
    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const KeychainError& a, const KeychainError& b)
    {
        return a.m_status == b.m_status;
    }

private:
    qint32 m_status;
    QByteArray m_what;
};

} // namespace kit
