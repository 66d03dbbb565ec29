/*
 * Holds an Ed25519 key pair generated through OpenSSL and freed by the KeyFree deleter, and
 * exposes the raw public key and one-shot signatures. Every OpenSSL failure becomes
 * std::runtime_error.
 */
#include "FeedSigningKey.h"

#include <openssl/evp.h>

#include <stdexcept>

void FeedSigningKey::KeyFree::operator()(evp_pkey_st* key) const
{
    EVP_PKEY_free(key);
}

FeedSigningKey::FeedSigningKey()
    : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
{
    if (!m_key)
        throw std::runtime_error("can't make an Ed25519 key");
}

FeedSigningKey::~FeedSigningKey() = default;

QByteArray FeedSigningKey::publicKey() const
{
    // The size is passed in as the buffer's capacity and comes back as the length written, which
    // is then used to trim the array.
    QByteArray key(32, '\0');
    size_t size = size_t(key.size());
    if (EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(key.data()), &size) != 1)
        throw std::runtime_error("can't read the Ed25519 public key");
    key.resize(qsizetype(size));
    return key;
}

QByteArray FeedSigningKey::sign(const QByteArray& message) const
{
    // Freed by unique_ptr on every path, including the throw below.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    size_t size = size_t(signature.size());
    // Ed25519 signs the whole message in one shot with no separate digest, hence the null digest
    // and EVP_DigestSign instead of update/final.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
               reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
            != 1)
        throw std::runtime_error("can't sign with the Ed25519 key");
    signature.resize(qsizetype(size));
    return signature;
}
