/*
 * Makes a new P-256 key and a self-signed X.509 version 3 certificate with OpenSSL, then hands
 * both to Qt by writing them out as PEM and parsing that PEM back. Every OpenSSL step is checked
 * by require, which throws on the first failure. unique_ptr wrappers free the key, the certificate
 * and the memory buffers, both on return and when an exception is thrown. The extensions make the
 * certificate its own CA, for TLS server use on the loopback names.
 */
#include "LoopbackCertificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Freer turns an OpenSSL free function into a unique_ptr deleter, so each handle is released by
// its matching call when it leaves scope.
template <typename T, void (*Free)(T*)> struct Freer {
    void operator()(T* value) const { Free(value); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

void require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("can't make the loopback certificate: ") + what);
}

void addExtension(X509* certificate, int id, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject, as a self-signed certificate needs, so
    // extension values can refer to its own key.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
    require(extension != nullptr, "extension");
    // The -1 position appends the extension. X509_add_ext stores its own copy, so the local
    // extension is freed before the result is checked, whether adding worked or not.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    require(added, "add extension");
}

QByteArray pem(const std::function<int(BIO*)>& write)
{
    const Bio bio(BIO_new(BIO_s_mem()));
    // The PEM writers return 1 on success, so any other result, or a failed buffer, throws.
    require(bio && write(bio.get()) == 1, "PEM");
    char* data = nullptr;
    // The data points into the buffer owned by the BIO and has no terminating zero. QByteArray
    // copies exactly size bytes before the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, qsizetype(size));
}

} // namespace

LoopbackCertificate LoopbackCertificate::make()
{
    const Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    const Certificate certificate(X509_new());
    require(certificate != nullptr, "certificate");
    X509* x509 = certificate.get();
    // X.509 versions count from zero, so the value 2 means version 3, which is the version that
    // allows extensions.
    require(X509_set_version(x509, 2) == 1, "version");

    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the 128-bit serial a positive integer.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    require(
        number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x509)) != nullptr, "serial");
    BN_free(number);

    // notBefore is set to -3600 s from now and notAfter to +172,800 s, that is, one hour back and
    // two days ahead.
    require(X509_gmtime_adj(X509_getm_notBefore(x509), -60 * 60) != nullptr, "validity");
    require(X509_gmtime_adj(X509_getm_notAfter(x509), 2 * 24 * 60 * 60) != nullptr, "validity");
    X509_NAME* name = X509_get_subject_name(x509);
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                reinterpret_cast<const unsigned char*>("corvane-sim loopback"), -1, -1, 0)
            == 1,
        "name");
    // Making the issuer the subject's own name is what makes the certificate self-signed.
    require(X509_set_issuer_name(x509, name) == 1, "issuer");
    require(X509_set_pubkey(x509, key.get()) == 1, "public key");
    addExtension(x509, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x509, NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(x509, NID_ext_key_usage, "serverAuth");
    addExtension(x509, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
    // The "hash" identifier is taken from the public key, so the public key has to be set before
    // this line.
    addExtension(x509, NID_subject_key_identifier, "hash");
    // Signing comes last, because any change made after it would not be covered by the signature.
    require(X509_sign(x509, key.get(), EVP_sha256()) > 0, "signature");

    const QByteArray certificatePem = pem([x509](BIO* bio) { return PEM_write_bio_X509(bio, x509); });
    const QByteArray keyPem = pem([&key](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    // The private key is written unencrypted, and QSsl::Ec matches the type of the generated key.
    LoopbackCertificate result {QSslCertificate(certificatePem, QSsl::Pem), QSslKey(keyPem, QSsl::Ec)};
    // A null result here means Qt could not parse what OpenSSL wrote.
    require(!result.certificate.isNull() && !result.privateKey.isNull(), "Qt form");
    return result;
}
