/*
 * Reads and checks the updater's INI configuration and holds the URL rules that feed parsing
 * shares. `read` needs a regular file that is readable and not writable by others. It then
 * requires a secure or loopback feed URL and a base64 key that decodes to exactly 32 bytes. Extra
 * CA certificates are loaded only for a loopback feed, from a path resolved against the
 * configuration's folder. Any failed step gives none rather than a partial configuration.
 */
#include "updater/UpdaterConfiguration.h"

#include <Halyard/config/WritableByOthers.h>

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>

namespace updater {

namespace {

constexpr qsizetype kPublicKeySize = 32;

std::optional<QList<QSslCertificate>> readCertificates(const QString& path)
{
    // The CA file gets the same ownership check as the configuration itself.
    if (!QFileInfo(path).isFile() || halyard::isWritableByOthers(path))
        return std::nullopt;
    QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    // A PEM file that holds no certificate fails, rather than silently trusting nothing extra.
    if (certificates.isEmpty())
        return std::nullopt;
    return certificates;
}

} // namespace

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isSecureOrLoopbackUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    // The scheme is lowercased first, so "HTTPS" is accepted too.
    return scheme == QLatin1String("https")
        || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

std::optional<UpdaterConfiguration> UpdaterConfiguration::read(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable() || halyard::isWritableByOthers(path))
        return std::nullopt;
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    settings.beginGroup(QStringLiteral("feed"));

    UpdaterConfiguration configuration;
    configuration.feedUrl
        = QUrl(settings.value(QStringLiteral("url")).toString().trimmed(), QUrl::StrictMode);
    if (!isSecureOrLoopbackUrl(configuration.feedUrl))
        return std::nullopt;

    // Aborting on bad characters makes a corrupted key fail instead of decoding to different
    // bytes.
    const auto key = QByteArray::fromBase64Encoding(
        settings.value(QStringLiteral("public_key")).toString().trimmed().toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != kPublicKeySize)
        return std::nullopt;
    configuration.publicKey = key.decoded;

    const QString caFile = settings.value(QStringLiteral("ca_file")).toString().trimmed();
    // For a remote feed the entry is ignored, so it cannot add trust beyond the system's. An
    // absolute path stays unchanged.
    if (!caFile.isEmpty() && isLoopbackHost(configuration.feedUrl.host())) {
        const auto certificates = readCertificates(file.absoluteDir().absoluteFilePath(caFile));
        if (!certificates)
            return std::nullopt;
        configuration.loopbackCaCertificates = *certificates;
    }
    return configuration;
}

} // namespace updater
