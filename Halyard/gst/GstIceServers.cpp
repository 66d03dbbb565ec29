/*
 * Turns configured ICE server URLs into webrtcbin's STUN and TURN strings, and keeps each URL as
 * written so that a gathered candidate's type can be mapped back to it. relayProtocol parses the
 * first kept TURN URL again.
 */
#include <Halyard/gst/GstIceServers.h>

#include <Halyard/rtc/RTCIceCandidate.h>

#include <QUrl>

namespace halyard {

namespace {

struct ServerUrl {
    QString scheme; // "stun", "stuns", "turn", "turns"
    QString hostAndPort;
    QString query; // without "?"
};

// "turn:host:3478?transport=udp" (RFC 7064/7065 form, no "//").
std::optional<ServerUrl> parseServerUrl(const QString& text)
{
    const qsizetype colon = text.indexOf(u':');
    // A colon at index 0 means an empty scheme, and no colon gives -1: both refuse the URL.
    if (colon <= 0)
        return std::nullopt;
    ServerUrl url;
    url.scheme = text.left(colon).toLower();
    QString rest = text.mid(colon + 1);
    if (rest.startsWith(QLatin1String("//")))
        rest = rest.mid(2);
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        url.query = rest.mid(question + 1);
        rest = rest.left(question);
    }
    if (rest.isEmpty())
        return std::nullopt;
    // An IPv6 literal has colons of its own, so only "]:" marks a port: "[::1]" gets a default,
    // while "[::1]:3479" keeps its own.
    const bool bracketed = rest.startsWith(u'[');
    const bool hasPort = bracketed ? rest.contains(QLatin1String("]:")) : rest.contains(u':');
    // Secure schemes end in 's' and default to 5349, the others to 3478: "turn:host?transport=tcp"
    // gives hostAndPort "host:3478" and query "transport=tcp".
    if (!hasPort)
        rest += url.scheme.endsWith(u's') ? QStringLiteral(":5349") : QStringLiteral(":3478");
    url.hostAndPort = rest;
    return url;
}

QString escaped(const std::optional<QString>& text)
{
    // A missing username or credential becomes empty, and percent-encoding keeps a ':' or '@'
    // inside one from splitting the user part.
    return QString::fromLatin1(QUrl::toPercentEncoding(text.value_or(QString())));
}

} // namespace

GstIceServers::GstIceServers(const QList<RTCIceServer>& servers)
{
    for (const RTCIceServer& server : servers) {
        for (const QString& text : server.urlStrings) {
            const std::optional<ServerUrl> url = parseServerUrl(text);
            if (!url)
                continue;
            // Only the first STUN URL is kept, and "stuns" URLs match neither branch, so they are
            // passed over.
            if (url->scheme == QLatin1String("stun") && m_stunServer.isEmpty()) {
                m_stunServer = QStringLiteral("stun://") + url->hostAndPort;
                m_stunUrl = text;
            } else if (url->scheme == QLatin1String("turn") || url->scheme == QLatin1String("turns")) {
                QString turn = url->scheme + QStringLiteral("://") + escaped(server.username) + u':'
                    + escaped(server.credential) + u'@' + url->hostAndPort;
                if (!url->query.isEmpty())
                    turn += u'?' + url->query;
                m_turnServers.append(turn);
                m_turnUrls.append(text);
            }
        }
    }
}

std::optional<QString> GstIceServers::serverUrlForCandidateType(const QString& candidateType) const
{
    if (candidateType == QLatin1String("srflx")) {
        if (!m_stunUrl.isEmpty())
            return m_stunUrl;
        if (!m_turnUrls.isEmpty())
            return m_turnUrls.first();
    } else if (candidateType == QLatin1String("relay") && !m_turnUrls.isEmpty()) {
        return m_turnUrls.first();
    }
    return std::nullopt;
}

std::optional<QString> GstIceServers::serverUrlForCandidate(const QString& candidateLine) const
{
    return serverUrlForCandidateType(iceCandidateType(candidateLine));
}

std::optional<QString> GstIceServers::relayProtocol() const
{
    if (m_turnUrls.isEmpty())
        return std::nullopt;
    // Each kept TURN URL was parsed successfully once already, so parsing it again yields a value.
    const std::optional<ServerUrl> url = parseServerUrl(m_turnUrls.first());
    if (url->scheme == QLatin1String("turns"))
        return QStringLiteral("tls");
    // Plain turn is TCP only when its query names transport=tcp, and UDP otherwise.
    return url->query.contains(QLatin1String("transport=tcp"), Qt::CaseInsensitive) ? QStringLiteral("tcp")
                                                                                    : QStringLiteral("udp");
}

} // namespace halyard
