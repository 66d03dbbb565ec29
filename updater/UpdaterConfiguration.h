#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <optional>

namespace updater {

// Whether `host` is "localhost" or a loopback address.
bool isLoopbackHost(const QString& host);
// Whether the updater may fetch or open `url`: https, or http to a loopback host.
bool isSecureOrLoopbackUrl(const QUrl& url);

// Where updates are published and how their feed is trusted, read from the file installed beside the
// plug-in (an INI file, group "feed").
struct UpdaterConfiguration {
    // The file's name in the plug-in's folder.
    static QString fileName() { return QStringLiteral("CorvaneUpdater.conf"); }

    // "url": the feed; https, or http for a loopback host.
    QUrl feedUrl;
    // "public_key": the raw 32-byte Ed25519 key the feed's detached signature must verify with.
    QByteArray publicKey;
    // "ca_file": certificates trusted besides the system's; honoured for a loopback feed only, and
    // empty otherwise.
    QList<QSslCertificate> loopbackCaCertificates;

    // None when the file is missing, it or its folder (or a CA file it names) can be written by others,
    // or an entry is missing or not valid. A relative "ca_file" lies in the configuration's folder.
    static std::optional<UpdaterConfiguration> read(const QString& path);
};

} // namespace updater
