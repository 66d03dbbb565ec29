/*
 * Opens a sealed alert in three checked steps. strictBase64 turns the text into the box, decrypt
 * splits the box into nonce, ciphertext and tag and runs AES-256-GCM through OpenSSL, and the
 * plaintext is then decoded as AlertWords. Each step returns none on failure and open stops at the
 * first one, so nothing is decoded unless the tag has authenticated it.
 */
#include "kit/AlertSeal.h"

#include <openssl/evp.h>

#include <memory>

namespace kit::AlertSeal {

namespace {

constexpr qsizetype nonceLength = 12;
constexpr qsizetype tagLength = 16;

// Lets the cipher context live in a unique_ptr, so it is freed on every one of decrypt's early
// returns.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Standard base64 with its padding, nothing else: Qt's decoder also takes unpadded text, so the shape
// is checked here first.
std::optional<QByteArray> strictBase64(const QString& text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    // The loop checks only the characters before the one or two padding characters, so a third '='
    // or a '=' in the middle fails the alphabet test. Empty text passes here as an empty array,
    // and decrypt's length check refuses it.
    const qsizetype padding = text.endsWith(QLatin1String("==")) ? 2
        : text.endsWith(QLatin1Char('='))                        ? 1
                                                                 : 0;
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool inAlphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
            || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
        if (!inAlphabet)
            return std::nullopt;
    }
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QByteArray> decrypt(const QByteArray& box, const QByteArray& key)
{
    if (box.size() < nonceLength + tagLength)
        return std::nullopt;
    const QByteArray nonce = box.first(nonceLength);
    // A 40-byte box gives a 12-byte nonce, 12 bytes of ciphertext from offset 12, and its last 16
    // bytes as the tag; a 28-byte box gives an empty ciphertext.
    const QByteArray ciphertext = box.sliced(nonceLength, box.size() - nonceLength - tagLength);
    QByteArray tag = box.last(tagLength);

    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* nonceBytes = reinterpret_cast<const unsigned char*>(nonce.constData());
    // The cipher is chosen first so that the nonce length can be set before the key and nonce are
    // supplied; open has already checked that the key is 32 bytes.
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceLength), nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, keyBytes, nonceBytes) != 1)
        return std::nullopt;

    QByteArray plaintext(ciphertext.size() + 16, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    int written = 0;
    if (EVP_DecryptUpdate(context.get(), out, &written,
            reinterpret_cast<const unsigned char*>(ciphertext.constData()), int(ciphertext.size()))
        != 1)
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagLength), tag.data()) != 1)
        return std::nullopt;
    int last = 0;
    // Fails when the tag does not authenticate the nonce and ciphertext under this key.
    if (EVP_DecryptFinal_ex(context.get(), out + written, &last) != 1)
        return std::nullopt;
    plaintext.resize(written + last);
    return plaintext;
}

} // namespace

std::optional<AlertWords> open(const QString& sealed, const QByteArray& key)
{
    if (key.size() != keyLength)
        return std::nullopt;
    const std::optional<QByteArray> box = strictBase64(sealed);
    if (!box)
        return std::nullopt;
    const std::optional<QByteArray> plaintext = decrypt(*box, key);
    if (!plaintext)
        return std::nullopt;
    // Only CorvaneError is turned into none; any other exception from decoding passes out of open.
    try {
        return json::decode<AlertWords>(*plaintext);
    } catch (const CorvaneError&) {
        return std::nullopt;
    }
}

} // namespace kit::AlertSeal
