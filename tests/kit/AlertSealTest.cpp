// Opening sealed alerts, and the alert key in a real Secret Service (a private one).
#include "KitPrinters.h"

#include "kit/AlertKeyStore.h"
#include "kit/AlertSeal.h"
#include "support/PrivateSecretService.h"
#include "support/RecordTesting.h"

#include <QJsonDocument>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>

using kit::AlertKeyStore;
using kit::AlertWords;
using support::PrivateSecretService;

namespace {

// Checks that AlertSeal::open returns an alert's words only for a standard base64 AES-256-GCM box
// sealed with the right 32-byte key and holding the required JSON fields, and nothing otherwise.
// It also checks that AlertKeyStore makes, reads back, replaces and removes its key item in a
// private Secret Service. sealBox builds boxes with OpenSSL in the order nonce, ciphertext, tag,
// and seal turns them into base64 text. The key store tests share a fixture whose TearDown removes
// the item, so no key carries into the next test.
const QByteArray key(32, '\x5a');
// A fixed 12-byte nonce keeps every box for the same plaintext and key identical; it also makes up
// the box's first 12 bytes.
const QByteArray nonce = QByteArray::fromHex("000102030405060708090a0b");

// The combined AES-256-GCM box (nonce, ciphertext, tag) of `plaintext`, as the server makes it.
QByteArray sealBox(const QByteArray& plaintext, const QByteArray& sealKey)
{
    // The custom deleter frees the cipher context on every path out of the function.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
        EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Set up in stages: the cipher first, then the nonce length, then key and nonce, since the
    // length must be known before the nonce is given.
    EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr);
    EVP_EncryptInit_ex(context.get(), nullptr, nullptr,
        reinterpret_cast<const unsigned char*>(sealKey.constData()),
        reinterpret_cast<const unsigned char*>(nonce.constData()));
    // GCM writes as many bytes as it reads, so the 16 spare bytes are only slack; the resize below
    // trims the buffer to what was written.
    QByteArray ciphertext(plaintext.size() + 16, '\0');
    int written = 0;
    EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(ciphertext.data()), &written,
        reinterpret_cast<const unsigned char*>(plaintext.constData()), int(plaintext.size()));
    int last = 0;
    EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(ciphertext.data()) + written, &last);
    ciphertext.resize(written + last);
    QByteArray tag(16, '\0');
    // The 16-byte tag can only be read after the final step.
    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tag.size()), tag.data());
    // Worked: an N-byte plaintext gives a box of 12 + N + 16 bytes.
    return nonce + ciphertext + tag;
}

QString seal(const QByteArray& plaintext, const QByteArray& sealKey = key)
{
    // Standard base64 with padding; base64 is ASCII, so Latin-1 reads it unchanged.
    return QString::fromLatin1(sealBox(plaintext, sealKey).toBase64());
}

// Its members map onto AlertWords in the order v, id, kind, title, body.
const QByteArray words
    = R"({"v":1,"id":"a1","kind":"outage","title":"Trunk 2 is down","body":"Calls may fail."})";

TEST(AlertSeal, ABoxSealedWithTheKeyOpensToItsWords)
{
    EXPECT_EQ(kit::AlertSeal::open(seal(words), key),
        (AlertWords {1, "a1", "outage", "Trunk 2 is down", "Calls may fail."}));
    // Extra members are ignored; v comes back as sent.
    const QByteArray more
        = R"({"v":-9007199254740993,"id":"a2","kind":"k","title":"t","body":"b\u00e9","x":[1]})";
    EXPECT_EQ(
        kit::AlertSeal::open(seal(more), key), (AlertWords {-9007199254740993, "a2", "k", "t", "b\u00e9"}));
    // The words turn back into the same JSON object that was sealed.
    EXPECT_EQ(kit::AlertSeal::open(seal(words), key)->toJson(), QJsonDocument::fromJson(words).object());
}

TEST(AlertSeal, EveryDamagedBoxOrWrongKeyOpensToNothing)
{
    const QByteArray box = sealBox(words, key);
    // Flips the low bit of one raw byte before encoding, so the text stays valid base64 and only
    // the box content is damaged.
    const auto flipped = [&box](qsizetype index) {
        QByteArray damaged = box;
        damaged[index] = char(damaged.at(index) ^ 0x01);
        return QString::fromLatin1(damaged.toBase64());
    };
    const QString sealed = seal(words);
    // A plaintext whose base64 ends in padding, to take the padding off.
    const QString padded = seal(words + " ");
    ASSERT_TRUE(padded.endsWith(QLatin1Char('=')));
    QString unpadded = padded;
    // Strip every '=', whether one or two.
    while (unpadded.endsWith(QLatin1Char('=')))
        unpadded.chop(1);

    // Bad keys: every length but 32, and a wrong 32-byte key. Damage: one bit in the nonce (byte
    // 0), in the ciphertext (byte 20, past the 12-byte nonce) and in the tag (last byte). Text:
    // newline, inner space, missing padding and the URL-safe alphabet are each refused. A 27-byte
    // box is shorter than nonce plus tag (28). Then a missing body, a non-integer v and non-JSON.
    const struct {
        const char* what;
        QString sealed;
        QByteArray key;
    } cases[] = {
        {"a 16-byte key", sealed, key.left(16)},
        {"a 31-byte key", sealed, key.left(31)},
        {"a 33-byte key", sealed, key + 'x'},
        {"another key", sealed, QByteArray(32, '\x5b')},
        {"a flipped bit in the nonce", flipped(0), key},
        {"a flipped bit in the ciphertext", flipped(20), key},
        {"a flipped bit in the tag", flipped(box.size() - 1), key},
        {"a trailing newline", sealed + QLatin1Char('\n'), key},
        {"a space inside", sealed.left(8) + QLatin1Char(' ') + sealed.mid(8), key},
        {"missing padding", unpadded, key},
        {"the URL alphabet", QString(sealed).replace('+', '-').replace('/', '_') + "-_", key},
        {"a box shorter than nonce and tag", QString::fromLatin1(box.left(27).toBase64()), key},
        {"an empty text", QString(), key},
        {"no body", seal(R"({"v":1,"id":"a1","kind":"k","title":"t"})"), key},
        {"v as a text", seal(R"({"v":"1","id":"a1","kind":"k","title":"t","body":"b"})"), key},
        {"v with a fraction", seal(R"({"v":1.5,"id":"a1","kind":"k","title":"t","body":"b"})"), key},
        {"not JSON", seal("Trunk 2 is down"), key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case must come back empty, not throw.
        EXPECT_EQ(kit::AlertSeal::open(c.sealed, c.key), std::nullopt);
    }
}

class AlertKeyStoreTest : public support::SecretServiceTest {
protected:
    // Each test gets its own service name built from this base, and the store works on it.
    QString service = serviceOfThisTest(QStringLiteral("com.vorrel.corvane.alerts.test"));
    AlertKeyStore store {service};

    void TearDown() override { store.remove(); }
};

// read() never makes a key; key() makes one the first time and then returns the same one. A second
// store on the same service reads it back, and exactly one item holds those very bytes.
TEST_F(AlertKeyStoreTest, TheKeyIsMadeOnceAndThenReadBack)
{
    EXPECT_EQ(store.account(), "alert-key");
    EXPECT_EQ(store.read(), std::nullopt);
    const std::optional<QByteArray> first = store.key();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), kit::AlertSeal::keyLength);
    EXPECT_EQ(store.key(), first);
    EXPECT_EQ(AlertKeyStore(service).read(), first);
    EXPECT_EQ(PrivateSecretService::itemData(service, "alert-key"), *first);
    EXPECT_EQ(PrivateSecretService::itemCount(service, "alert-key"), 1);
    // Sealed for this key, an alert opens with it.
    EXPECT_TRUE(kit::AlertSeal::open(seal(words, *first), *store.read()));
}

// A stored 31-byte item is not a valid key: read() reports none, and key() puts a 32-byte key in
// its place, leaving one item, not two.
TEST_F(AlertKeyStoreTest, AnItemThatIsNoKeyReadsAsNoneAndIsReplaced)
{
    PrivateSecretService::putItem(service, "alert-key", QByteArray(31, '\x01'));
    EXPECT_EQ(store.read(), std::nullopt);
    const std::optional<QByteArray> made = store.key();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), 32);
    EXPECT_EQ(PrivateSecretService::itemCount(service, "alert-key"), 1);
    EXPECT_EQ(PrivateSecretService::itemData(service, "alert-key"), *made);
}

// Removing twice is allowed: the second remove finds nothing and still does not throw.
TEST_F(AlertKeyStoreTest, RemovingTakesTheKeyAwayAndAMissingKeyIsNoFailure)
{
    ASSERT_TRUE(store.key());
    store.remove();
    EXPECT_EQ(PrivateSecretService::itemCount(service, "alert-key"), 0);
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_NO_THROW(store.remove());
}

// A store bound to the app group makes, reads and removes its own key there; the calls work on a
// const store.
TEST_F(AlertKeyStoreTest, AKeyCanBeKeptInTheSharedGroup)
{
    const AlertKeyStore grouped(service, AlertKeyStore::appGroup);
    const std::optional<QByteArray> shared = grouped.key();
    ASSERT_TRUE(shared);
    EXPECT_EQ(grouped.read(), shared);
    EXPECT_EQ(grouped.group(), QStringLiteral("group.com.vorrel.corvane"));
    grouped.remove();
    EXPECT_EQ(grouped.read(), std::nullopt);
}

} // namespace
