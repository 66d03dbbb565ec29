/*
 * Serves a signed update feed over HTTPS on loopback. The constructor makes the certificate and
 * registers the three routes, listen records the port, and both URLs stay empty until the port is
 * known. feed() is rebuilt on every request unless fixed bytes were set, so the signature route
 * signs what the feed route currently serves.
 */
#include "UpdateFeedServer.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QHttpServer>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kCaFileName = QStringLiteral("corvane-sim-ca.pem");

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    // Owner read-write, everyone else read-only; a failed open, a short write or a failed
    // permission change returns false.
    return file.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

} // namespace

UpdateFeedServer::UpdateFeedServer()
    : m_tls(LoopbackCertificate::make())
    , m_http(std::make_unique<QHttpServer>())
{
    // TLS is set up before any route or listen, so every connection is HTTPS with the generated
    // certificate.
    m_http->sslSetup(m_tls.certificate, m_tls.privateKey);
    m_http->route(QStringLiteral("/updates/feed.json"), QHttpServerRequest::Method::Get, [this]() {
        ++m_feedRequests;
        return QHttpServerResponse("application/json", feed());
    });
    m_http->route(QStringLiteral("/updates/feed.json.sig"), QHttpServerRequest::Method::Get, [this]() {
        switch (m_signing) {
        case Signing::good:
            return QHttpServerResponse("text/plain", m_key.sign(feed()).toBase64() + '\n');
        case Signing::wrong:
            // Signing the feed plus one space gives a well-formed signature that fails to verify
            // against the served bytes.
            return QHttpServerResponse("text/plain", m_key.sign(feed() + ' ').toBase64() + '\n');
        case Signing::none:
            break;
        }
        return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    });
    m_http->route(QStringLiteral("/updates/download"), QHttpServerRequest::Method::Get, [this]() {
        return QHttpServerResponse("text/html",
            QStringLiteral("<!doctype html><title>Corvane %1</title><p>Corvane %1 would be downloaded here. "
                           "This page is corvane-sim's.</p>\n")
                .arg(m_version.toHtmlEscaped())
                .toUtf8());
    });
}

UpdateFeedServer::~UpdateFeedServer() = default;

bool UpdateFeedServer::listen(quint16 port)
{
    // listen returns the bound port, or 0 on failure, which also keeps both URLs empty.
    m_port = m_http->listen(QHostAddress::LocalHost, port);
    return m_port != 0;
}

QUrl UpdateFeedServer::feedUrl() const
{
    if (m_port == 0)
        return {};
    return QUrl(QStringLiteral("https://127.0.0.1:%1/updates/feed.json").arg(m_port));
}

QUrl UpdateFeedServer::downloadPage() const
{
    if (m_port == 0)
        return {};
    return QUrl(QStringLiteral("https://127.0.0.1:%1/updates/download").arg(m_port));
}

QByteArray UpdateFeedServer::feed() const
{
    if (!m_feed.isEmpty())
        return m_feed;
    // Before listen the download page URL is empty, so the announcement carries an empty
    // download_page.
    const QJsonObject announcement {
        {QStringLiteral("version"), m_version},
        {QStringLiteral("download_page"), downloadPage().toString()},
    };
    return QJsonDocument(announcement).toJson(QJsonDocument::Compact);
}

bool UpdateFeedServer::writePluginConfiguration(const QString& folder) const
{
    const QDir directory(folder);
    const QString caFile = directory.absoluteFilePath(kCaFileName);
    const QByteArray configuration = "[feed]\nurl=" + feedUrl().toEncoded()
        + "\npublic_key=" + publicKey().toBase64() + "\nca_file=" + QFile::encodeName(caFile) + "\n";
    // The certificate is written first; if that fails, the configuration file is not written at
    // all.
    return writeFile(caFile, m_tls.certificate.toPem())
        && writeFile(directory.absoluteFilePath(QStringLiteral("CorvaneUpdater.conf")), configuration);
}
