#pragma once

#include <QSslCertificate>
#include <QSslKey>

// A TLS identity for the simulator's HTTPS servers, made at run time: a self-signed certificate for
// 127.0.0.1, ::1 and localhost, valid from an hour ago for two days, that is its own certificate
// authority (a client trusts it by adding it as a CA certificate).
struct LoopbackCertificate {
    QSslCertificate certificate;
    QSslKey privateKey;

    // Throws std::runtime_error when the system's crypto library fails.
    static LoopbackCertificate make();
};
