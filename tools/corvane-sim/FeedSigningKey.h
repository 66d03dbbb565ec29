#pragma once

#include <QByteArray>

#include <memory>

struct evp_pkey_st;

// An Ed25519 key pair made when the object is made, to sign the simulator's update feed. The private
// key never leaves the process.
class FeedSigningKey {
public:
    // Throws std::runtime_error when the system's crypto library can't make a key.
    FeedSigningKey();
    ~FeedSigningKey();

    // The raw 32-byte public key.
    QByteArray publicKey() const;
    // The 64-byte signature of `message`.
    QByteArray sign(const QByteArray& message) const;

private:
    struct KeyFree {
        void operator()(evp_pkey_st* key) const;
    };
    std::unique_ptr<evp_pkey_st, KeyFree> m_key;
};
