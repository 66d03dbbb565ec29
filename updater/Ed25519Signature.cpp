/*
 * Checks a detached Ed25519 signature with OpenSSL. The sizes are checked first, then the raw
 * public key is loaded, and a one-shot DigestVerify runs with no digest, since Ed25519 hashes the
 * message itself. The custom deleters free the key and the context on every return path.
 */
#include "updater/Ed25519Signature.h"

#include <openssl/evp.h>

#include <memory>

namespace updater {

namespace {

constexpr qsizetype kPublicKeySize = 32;
constexpr qsizetype kSignatureSize = 64;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

bool isValidEd25519Signature(
    const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    // Wrong sizes return false before OpenSSL is called.
    if (publicKey.size() != kPublicKeySize || signature.size() != kSignatureSize)
        return false;
    const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
        reinterpret_cast<const unsigned char*>(publicKey.constData()), size_t(publicKey.size())));
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only a result of 1 means valid. A mismatch (0) and any error return (negative) both give
    // false.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
               size_t(message.size()))
        == 1;
}

} // namespace updater
