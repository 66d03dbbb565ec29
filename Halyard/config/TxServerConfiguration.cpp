/*
 * Resolves the signalling URL and ICE server list that a TxServerConfiguration keeps. The
 * constructor reads an optional voice SDK id from the push metadata and logs its inputs. It then
 * composes a URL from the environment's default server, or from a given server when an id is
 * present, and keeps the uncomposed URL if the composed text is not a valid URL with a host. ICE
 * servers come from the caller or from the chosen environment's defaults.
 */
#include <Halyard/config/TxServerConfiguration.h>

#include <Halyard/config/InternalConfig.h>
#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>

#include <QHostAddress>

namespace halyard {

namespace {
bool isUnreservedForQuery(char32_t codePoint)
{
    // Non-spacing, spacing and enclosing marks stay unencoded alongside letters and digits, so
    // combining accents in an id are not escaped.
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return QChar::isLetterOrNumber(codePoint);
    }
}

// "scheme://[prefix]host[:port][query]": the base's scheme and port are kept, its path and query are
// not. A region prefix never goes in front of an IP address. Returns an invalid URL when the text
// does not form one.
QUrl composeSignalingUrl(const QUrl& base, Region region, const std::optional<QString>& voiceSdkId)
{
    const QString host = base.host();
    // QHostAddress parses only literal IPv4 or IPv6 addresses; a host name yields a null address
    // and so gets the region prefix.
    const bool isAddress = !QHostAddress(host).isNull();
    QString text = (base.scheme().isEmpty() ? QStringLiteral("wss") : base.scheme()) + QStringLiteral("://");
    // host() returns an IPv6 literal without brackets, and it needs them again before a port can
    // follow.
    if (isAddress && host.contains(u':'))
        text += u'[' + host + u']';
    else
        text += (isAddress ? QString() : TxServerConfiguration::regionPrefix(region)) + host;
    if (base.port() != -1)
        text += u':' + QString::number(base.port());
    if (voiceSdkId)
        text += TxServerConfiguration::voiceSdkIdQuery(*voiceSdkId);
    const QUrl url(text, QUrl::StrictMode);
    // A parse failure or an empty host returns an invalid URL, which the constructor takes as the
    // signal to keep the base unchanged.
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

QString printedOptional(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("nil");
}
} // namespace

TxServerConfiguration::TxServerConfiguration(std::optional<QUrl> signalingServer,
    std::optional<QList<IceServer>> webRTCIceServers, WebRTCEnvironment environment,
    std::optional<QJsonObject> pushMetaData, Region region)
    : TxServerConfiguration(InternalConfig::defaultInstance(), std::move(signalingServer),
        std::move(webRTCIceServers), environment, std::move(pushMetaData), region)
{
}

TxServerConfiguration::TxServerConfiguration(const InternalConfig& defaults,
    std::optional<QUrl> signalingServer, std::optional<QList<IceServer>> webRTCIceServers,
    WebRTCEnvironment environment, std::optional<QJsonObject> pushMetaData, Region region)
    : region(region)
    , pushMetaData(std::move(pushMetaData))
{
    std::optional<QString> voiceSdkId;
    // Only a non-empty metadata object whose "voice_sdk_id" is a JSON string supplies an id; a
    // number there is ignored.
    if (this->pushMetaData && !this->pushMetaData->isEmpty()) {
        const QJsonValue id = this->pushMetaData->value(QLatin1String("voice_sdk_id"));
        if (id.isString())
            voiceSdkId = id.toString();
    }

    Logger::shared().info(QStringLiteral("TxServerConfiguration:: signalingServer [")
        + (signalingServer ? printableUrl(*signalingServer) : QStringLiteral("nil"))
        + QStringLiteral("] webRTCIceServers [")
        + (webRTCIceServers ? describeIceServers(*webRTCIceServers) : QStringLiteral("nil"))
        + QStringLiteral("] environment [") + caseName(environment) + QStringLiteral("] ip - [")
        + printedOptional(voiceSdkId) + QStringLiteral("] region [") + caseName(region) + u']');

    if (!signalingServer) {
        const QUrl& base = environment == WebRTCEnvironment::production ? defaults.prodSignalingServer
                                                                        : defaults.developmentSignalingServer;
        const QUrl composed = composeSignalingUrl(base, region, voiceSdkId);
        this->signalingServer = composed.isValid() ? composed : base;
        this->environment = environment;
    } else if (voiceSdkId) {
        const QUrl composed = composeSignalingUrl(*signalingServer, region, voiceSdkId);
        this->signalingServer = composed.isValid() ? composed : *signalingServer;
    } else {
        this->signalingServer = *signalingServer;
    }

    if (region != Region::auto_) {
        Logger::shared().info(QStringLiteral("TxServerConfiguration:: resolved signaling server for region [")
            + caseName(region) + QStringLiteral("]: ") + printableUrl(this->signalingServer));
    }

    if (webRTCIceServers)
        this->webRTCIceServers = *webRTCIceServers;
    else
        this->webRTCIceServers = environment == WebRTCEnvironment::production ? defaults.prodWebRTCIceServers
                                                                              : defaults.devWebRTCIceServers;
}

QString TxServerConfiguration::regionPrefix(Region region)
{
    // For example, usCentral gives "us-central.".
    return region == Region::auto_ ? QString() : rawValue(region) + u'.';
}

QString TxServerConfiguration::voiceSdkIdQuery(const QString& id)
{
    QString encoded;
    // Iterating code points rather than UTF-16 units keeps a surrogate pair together, so a
    // character outside the BMP is encoded as its four UTF-8 bytes.
    for (const char32_t codePoint : id.toUcs4()) {
        if (isUnreservedForQuery(codePoint)) {
            encoded += QString::fromUcs4(&codePoint, 1);
            continue;
        }
        // Each UTF-8 byte of an escaped code point becomes %XX in upper-case hex: "/" gives "%2F",
        // "€" gives "%E2%82%AC" and a space gives "%20".
        for (const char byte : QString::fromUcs4(&codePoint, 1).toUtf8())
            encoded += QStringLiteral("%%1").arg(static_cast<uchar>(byte), 2, 16, QLatin1Char('0')).toUpper();
    }
    return QStringLiteral("?voice_sdk_id=") + encoded;
}

} // namespace halyard
