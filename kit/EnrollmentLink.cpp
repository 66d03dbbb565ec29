/*
 * Turns an opened enrolment link, or a typed server and code, into an EnrollmentLink. Both paths
 * check the secret, then pass the server text through normalizedServer. That function prefixes
 * https when no scheme is given, splits the URI with the generic pattern, takes host and port from
 * the authority with splitAuthority, and allows http only for hosts that isLoopback accepts. The
 * result keeps only scheme, host and port.
 */
#include "kit/EnrollmentLink.h"

#include "kit/Json.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace kit {

namespace {

const QStringList loopbackHosts
    = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};

struct Authority {
    QString host;
    std::optional<int> port;
};

// Host and port of a URL's authority, the host exactly as written (brackets of an IPv6 literal kept);
// user information is dropped. None when the port is not a number.
std::optional<Authority> splitAuthority(QString authority)
{
    // The last '@' ends the user information, so "u:p@host:8080" leaves "host:8080".
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    qsizetype colon = -1;
    // A bracketed IPv6 literal holds colons of its own. Only a colon right after ']' starts the
    // port, and any other character there rejects the authority.
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        if (close + 1 < authority.size()) {
            if (authority.at(close + 1) != QLatin1Char(':'))
                return std::nullopt;
            colon = close + 1;
        }
    } else {
        // Without brackets, the last colon, if any, separates the port.
        colon = authority.lastIndexOf(QLatin1Char(':'));
    }
    Authority result {colon < 0 ? authority : authority.left(colon), std::nullopt};
    // A trailing colon with nothing after it gives no port, so "host:" yields the host alone.
    if (colon >= 0 && colon + 1 < authority.size()) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        const QString port = authority.mid(colon + 1);
        // The port may have up to five digits and be at most 65535, so "70000" or "8a" rejects the
        // whole address.
        if (!digits.match(port).hasMatch() || port.toInt() > 65535)
            return std::nullopt;
        result.port = port.toInt();
    }
    return result;
}

bool isLoopback(QString host)
{
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // Compared lower-cased, so "LOCALHOST" and "[::1]" both count as loopback.
    return loopbackHosts.contains(host.toLower());
}

// The value of the first query item named exactly `name`, percent-decoded ("+" stays "+").
std::optional<QString> firstItem(const QUrlQuery& query, const QString& name)
{
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> EnrollmentLink::normalizedServer(const QString& text)
{
    QString address = text.trimmed();
    if (address.isEmpty())
        return std::nullopt;
    if (!address.contains(QLatin1String("://")))
        address.prepend(QLatin1String("https://"));
    if (!QUrl(address, QUrl::StrictMode).isValid())
        return std::nullopt;

    // The generic URI shape (RFC 3986, appendix B): scheme in group 2, authority in group 4.
    static const QRegularExpression shape(
        QStringLiteral(R"(^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?$)"));
    const QRegularExpressionMatch parts = shape.match(address);
    const QString scheme = parts.captured(2).toLower();
    const std::optional<Authority> authority = splitAuthority(parts.captured(4));
    if (scheme.isEmpty() || !authority || authority->host.isEmpty())
        return std::nullopt;
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopback(authority->host)))
        return std::nullopt;

    QString server = scheme + QLatin1String("://") + authority->host;
    if (authority->port)
        server += QLatin1Char(':') + QString::number(*authority->port);
    // The rebuilt text is checked again, because a host kept exactly as written must still form a
    // valid URL on its own.
    if (!QUrl(server, QUrl::StrictMode).isValid())
        return std::nullopt;
    return server;
}

std::optional<EnrollmentLink> EnrollmentLink::fromUrl(const QUrl& url)
{
    // Scheme and host compare case-insensitively. A link without a query can't carry a server or a
    // token.
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("corvane")
        || url.host(QUrl::FullyEncoded).toLower() != QLatin1String("enroll") || !url.hasQuery())
        return std::nullopt;
    const QUrlQuery query(url);
    const std::optional<QString> server = firstItem(query, QStringLiteral("server"));
    const std::optional<QString> token = firstItem(query, QStringLiteral("token"));
    // A missing server or an empty token rejects the link; an empty server is rejected later by
    // normalizedServer.
    if (!server || !token || token->isEmpty())
        return std::nullopt;
    const std::optional<QString> normalized = normalizedServer(*server);
    if (!normalized)
        return std::nullopt;
    return EnrollmentLink {*normalized, *token};
}

std::optional<EnrollmentLink> EnrollmentLink::fromTyped(const QString& server, const QString& code)
{
    // A typed code is trimmed, but a linked token is kept exactly as given.
    const QString secret = code.trimmed();
    if (secret.isEmpty())
        return std::nullopt;
    const std::optional<QString> normalized = normalizedServer(server);
    if (!normalized)
        return std::nullopt;
    return EnrollmentLink {*normalized, secret};
}

bool EnrollmentLink::secretIsToken() const
{
    // The prefix test is case-sensitive, so "ENR_..." counts as a typed code.
    return secret.startsWith(QLatin1String(tokenPrefix), Qt::CaseSensitive);
}

bool operator==(const EnrollmentLink& a, const EnrollmentLink& b)
{
    // json::same treats differently normalized Unicode forms of the same text as equal.
    return json::same(a.server, b.server) && json::same(a.secret, b.secret);
}

} // namespace kit
