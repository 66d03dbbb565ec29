/*
 * Fetches the update feed and then its ".sig" file, one after the other, each over verified TLS
 * and capped in size and time. downloadOf turns each reply into bytes or a Failure. outcomeOf
 * accepts the feed only when its base64 signature verifies with the configured key over the feed's
 * raw bytes and the JSON then parses. Any failure on the way calls done once with a failed
 * outcome; the signature is requested only after the feed has arrived.
 */
#include "updater/FeedCheck.h"

#include "kit/BoundedBody.h"
#include "updater/Ed25519Signature.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <memory>

namespace updater {

namespace {

using Failure = UpdateCheckOutcome::Failure;

constexpr int kTransferTimeoutMs = 30'000;

// body holds data only when failure is empty.
struct Download {
    QByteArray body;
    std::optional<Failure> failure;
};

QNetworkRequest requestFor(const QUrl& url, const UpdaterConfiguration& configuration)
{
    QNetworkRequest request(url);
    // Starts from the system defaults and adds the configured loopback CA certificates only when
    // some are given, so a local test feed with its own certificate can pass peer verification.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!configuration.loopbackCaCertificates.isEmpty())
        tls.addCaCertificates(configuration.loopbackCaCertificates);
    request.setSslConfiguration(tls);
    // A redirect elsewhere could leave the rules the feed's address was checked against.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Bypasses the HTTP cache so that each check sees the feed as it is now.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A transfer that stalls for 30 seconds ends with a network error, which the default case
    // below reports as unreachable.
    request.setTransferTimeout(kTransferTimeoutMs);
    kit::BoundedBody::askForIdentity(request);
    return request;
}

Download downloadOf(QNetworkReply& reply, kit::BoundedBody& body)
{
    // Checked before the network error, so a body BoundedBody refused counts as unverified, not
    // unreachable.
    if (body.refused())
        return {{}, Failure::unverified};
    switch (reply.error()) {
    case QNetworkReply::NoError:
        break;
    // Only a TLS handshake failure means an untrusted server. Every other network error counts as
    // unreachable.
    case QNetworkReply::SslHandshakeFailedError:
        return {{}, Failure::untrustedServer};
    default:
        return {{}, Failure::unreachable};
    }
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A non-2xx reply, such as 404 on a missing ".sig", is unreachable here; checkFeed turns any
    // signature failure into unverified.
    if (status < 200 || status > 299)
        return {{}, Failure::unreachable};
    // take can still yield nothing; that is treated like a refused body.
    std::optional<QByteArray> bytes = body.take(reply);
    if (!bytes)
        return {{}, Failure::unverified};
    return {std::move(*bytes), std::nullopt};
}

// GETs `url`, giving up as soon as the server announces or sends more than `limit` bytes, or a body in a
// content coding.
void getBounded(QNetworkAccessManager& network, const QUrl& url, const UpdaterConfiguration& configuration,
    qint64 limit, QObject* context, std::function<void(Download)> done)
{
    QNetworkReply* reply = network.get(requestFor(url, configuration));
    const std::shared_ptr<kit::BoundedBody> body = kit::BoundedBody::takeIn(*reply, limit);
    // With context as the receiver, Qt drops the call if context is destroyed before the reply
    // finishes, so done never runs then.
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, body, done = std::move(done)]() {
        // deleteLater defers the deletion, so the reply is still valid for downloadOf on the next
        // line.
        reply->deleteLater();
        done(downloadOf(*reply, *body));
    });
}

QUrl signatureUrl(QUrl feedUrl)
{
    feedUrl.setPath(feedUrl.path() + QStringLiteral(".sig"));
    return feedUrl;
}

UpdateCheckOutcome outcomeOf(const QByteArray& feed, const QByteArray& signatureText,
    const UpdaterConfiguration& configuration, const Version& current)
{
    // trimmed drops a trailing newline, and any other stray character makes the decoding fail
    // instead of being skipped.
    const auto signature
        = QByteArray::fromBase64Encoding(signatureText.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // The signature is checked before the feed is parsed, so bytes that are not signed never reach
    // the JSON reader.
    if (!signature || !isValidEd25519Signature(configuration.publicKey, feed, signature.decoded))
        return UpdateCheckOutcome::failedWith(Failure::unverified, current);
    std::optional<UpdateFeed> trusted = UpdateFeed::fromJson(feed);
    if (!trusted)
        return UpdateCheckOutcome::failedWith(Failure::unverified, current);
    // Only a strictly newer feed version is offered. An equal version, as the simulator announces
    // by default, is up to date.
    const auto kind = trusted->version > current ? UpdateCheckOutcome::Kind::updateAvailable
                                                 : UpdateCheckOutcome::Kind::upToDate;
    return {kind, current, std::move(trusted), Failure::notConfigured};
}

} // namespace

void checkFeed(QNetworkAccessManager& network, const UpdaterConfiguration& configuration,
    const Version& current, QObject* context, std::function<void(UpdateCheckOutcome)> done)
{
    getBounded(network, configuration.feedUrl, configuration, kFeedSizeLimit, context,
        [&network, configuration, current, context, done = std::move(done)](Download feed) mutable {
            if (feed.failure) {
                done(UpdateCheckOutcome::failedWith(*feed.failure, current));
                return;
            }
            // The signature request starts only from the feed's completion handler, so the two
            // downloads never overlap.
            getBounded(network, signatureUrl(configuration.feedUrl), configuration, kSignatureSizeLimit,
                context,
                [feed = std::move(feed.body), configuration, current, done = std::move(done)](
                    Download signature) {
                    // A feed whose signature can't be had is as untrusted as a wrongly signed one.
                    if (signature.failure)
                        done(UpdateCheckOutcome::failedWith(Failure::unverified, current));
                    else
                        done(outcomeOf(feed, signature.body, configuration, current));
                });
        });
}

} // namespace updater
