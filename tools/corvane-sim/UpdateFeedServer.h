#pragma once

#include "FeedSigningKey.h"
#include "LoopbackCertificate.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

class QHttpServer;

// The update feed of the app's update plug-in, over HTTPS on 127.0.0.1: "updates/feed.json", its
// detached signature "updates/feed.json.sig" (base64 of the Ed25519 signature of the feed's bytes) and
// a download page. The signing key and the TLS certificate are made when the server is made.
class UpdateFeedServer {
public:
    // How the signature route answers: the feed's signature, a signature of other bytes, or 404.
    enum class Signing { good, wrong, none };

    UpdateFeedServer();
    ~UpdateFeedServer();

    // Listens on 127.0.0.1; port 0 picks a free one. False when the port can't be bound.
    bool listen(quint16 port = 0);
    // "https://127.0.0.1:<port>/updates/feed.json" once listening.
    QUrl feedUrl() const;
    QUrl downloadPage() const;

    // The raw 32-byte public key the feed is signed with.
    QByteArray publicKey() const { return m_key.publicKey(); }
    // The server's certificate, its own certificate authority.
    const QSslCertificate& certificate() const { return m_tls.certificate; }

    // The version the feed announces ("1.0" by default).
    void setVersion(const QString& version) { m_version = version; }
    // Serves these bytes as the feed instead of the announcement of the version; empty: the announcement.
    void setFeed(const QByteArray& document) { m_feed = document; }
    void setSigning(Signing signing) { m_signing = signing; }
    // How many times the feed has been fetched.
    int feedRequests() const { return m_feedRequests; }

    // Writes the update plug-in's configuration for this feed, "CorvaneUpdater.conf", into `folder`, with
    // the certificate beside it as "corvane-sim-ca.pem". False when a file can't be written.
    bool writePluginConfiguration(const QString& folder) const;

private:
    QByteArray feed() const;

    FeedSigningKey m_key;
    LoopbackCertificate m_tls;
    std::unique_ptr<QHttpServer> m_http;
    quint16 m_port = 0;
    QString m_version = QStringLiteral("1.0");
    QByteArray m_feed;
    Signing m_signing = Signing::good;
    int m_feedRequests = 0;
};
