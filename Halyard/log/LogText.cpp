#include <Halyard/log/LogText.h>

#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace halyard {

namespace {

const QStringList& secretKeys()
{
    static const QStringList keys {QStringLiteral("login_token"), QStringLiteral("passwd"),
        QStringLiteral("push_device_token"), QStringLiteral("answered_device_token")};
    return keys;
}

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

qsizetype skipSpace(const QString& text, qsizetype at)
{
    while (at < text.size() && isSpace(text.at(at)))
        ++at;
    return at;
}

// The text with its JSON string escapes decoded, and for each decoded character the index in `text`
// just after the characters that wrote it.
struct Decoded {
    QString text;
    QList<qsizetype> ends;
};

Decoded decodeEscapes(QStringView text)
{
    Decoded decoded;
    decoded.text.reserve(text.size());
    decoded.ends.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        QChar c = text.at(at);
        qsizetype next = at + 1;
        if (c == u'\\' && next < text.size()) {
            bool hex = false;
            const ushort unit = text.mid(next + 1, 4).toUShort(&hex, 16);
            if (text.at(next) == u'u' && hex && next + 5 <= text.size()) {
                c = QChar(unit);
                next += 5;
            } else {
                c = text.at(next);
                next += 1;
            }
        }
        decoded.text.append(c);
        decoded.ends.append(next);
        at = next;
    }
    return decoded;
}

// The end of the JSON string whose opening quote is at `at`, just after its closing quote; the end of
// the text when it has none.
qsizetype stringEnd(const QString& text, qsizetype at)
{
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        if (text.at(i) == u'\\')
            ++i;
        else if (text.at(i) == u'"')
            return i + 1;
    }
    return text.size();
}

// The end of the JSON value that starts at `at`: a string, an object or array with all it holds, or a
// number or literal up to its delimiter.
qsizetype valueEnd(const QString& text, qsizetype at)
{
    if (at >= text.size())
        return at;
    if (text.at(at) == u'"')
        return stringEnd(text, at);
    if (text.at(at) == u'{' || text.at(at) == u'[') {
        int depth = 0;
        for (qsizetype i = at; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == u'"')
                i = stringEnd(text, i) - 1;
            else if (c == u'{' || c == u'[')
                ++depth;
            else if ((c == u'}' || c == u']') && --depth == 0)
                return i + 1;
        }
        return text.size();
    }
    qsizetype end = at;
    while (end < text.size() && !isSpace(text.at(end)) && text.at(end) != u',' && text.at(end) != u'}'
        && text.at(end) != u']')
        ++end;
    return end;
}

QString maskedValue()
{
    return u'"' + QLatin1String(kSecretMask) + u'"';
}

// Valid JSON: every member with a secret key, however the key is escaped, gets the mask for a value;
// everything else stays as it was written.
QString maskJson(const QString& text)
{
    QString masked;
    masked.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u'"'); at >= 0 && at < text.size(); at = text.indexOf(u'"', at)) {
        const qsizetype end = stringEnd(text, at);
        const qsizetype colon = skipSpace(text, end);
        const bool isKey = colon < text.size() && text.at(colon) == u':';
        if (!isKey
            || !secretKeys().contains(decodeEscapes(QStringView(text).mid(at + 1, end - at - 2)).text)) {
            at = end;
            continue;
        }
        const qsizetype value = skipSpace(text, colon + 1);
        masked += QStringView(text).mid(copied, value - copied);
        masked += maskedValue();
        copied = at = valueEnd(text, value);
    }
    masked += QStringView(text).mid(copied);
    return masked;
}

// Not JSON, so not to be taken apart: everything after the first secret key, found however it is
// escaped, is left out.
QString maskAfterFirstKey(const QString& text)
{
    const Decoded decoded = decodeEscapes(text);
    qsizetype first = -1;
    for (const QString& key : secretKeys()) {
        const qsizetype found = decoded.text.indexOf(key);
        if (found >= 0 && (first < 0 || found < first))
            first = found + key.size();
    }
    if (first < 0)
        return text;
    qsizetype cut = decoded.ends.at(first - 1);
    if (cut < text.size() && text.at(cut) == u'"')
        ++cut;
    return text.left(cut) + u':' + maskedValue();
}

// Where a URL's host and port end: at the first "/", "?" or "#".
qsizetype addressEnd(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'/' || text.at(i) == u'?' || text.at(i) == u'#')
            return i;
    }
    return text.size();
}

// A host name, an IPv4 address or a bracketed IPv6 address, with an optional port.
bool isHostAndPort(QStringView text)
{
    static const QRegularExpression hostAndPort(
        QStringLiteral(R"(^(?:[A-Za-z0-9._~-]+|\[[0-9A-Fa-f:.]+\])(?::[0-9]{1,5})?$)"));
    return hostAndPort.match(text).hasMatch();
}

// STUN and TURN URLs are a host, a port and at most a query ("?transport=udp"): nothing after the host
// holds an "@", so a user part written into one (with a credential as it came, "/", "?" and "#"
// included) runs to the last "@".
bool isIceScheme(QStringView scheme)
{
    for (const char* ice : {"stun", "stuns", "turn", "turns"}) {
        if (scheme.compare(QLatin1String(ice), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QString maskCredentials(const QString& text)
{
    QJsonParseError error;
    QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? maskJson(text) : maskAfterFirstKey(text);
}

QString printableUrl(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
}

QString printableUrl(const QString& url)
{
    static const QRegularExpression schemePattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(//)?"));
    if (!url.contains(u'@'))
        return url;
    const QRegularExpressionMatch scheme = schemePattern.match(url);
    const bool ice = scheme.hasMatch() && isIceScheme(scheme.capturedView(1));
    const bool hierarchical = scheme.hasMatch() && scheme.capturedLength(2) > 0;
    // Text that is neither is read no further: what comes before its "@" may be anything.
    if (!ice && !hierarchical)
        return QLatin1String(kSecretMask);
    const QString prefix = scheme.captured(0);
    const QString withheld = prefix + QLatin1String(kSecretMask);
    const QStringView rest = QStringView(url).mid(prefix.size());

    // The host comes after the user part, if any: in a STUN or TURN URL that ends at the last "@"; any
    // other URL has it inside its authority, which ends at the first "/", "?" or "#" (an "@" after that
    // is its path's or its query's).
    const QStringView userSpan = ice ? rest : rest.left(addressEnd(rest));
    const QStringView fromHost = rest.mid(userSpan.lastIndexOf(u'@') + 1);
    const QStringView address = fromHost.left(addressEnd(fromHost));
    if (!isHostAndPort(address))
        return withheld;
    // Past a STUN or TURN host only a query is known; anything else there is left out.
    const QStringView tail = fromHost.mid(address.size());
    if (ice && !tail.isEmpty() && !tail.startsWith(u'?'))
        return prefix + address.toString();
    return prefix + fromHost.toString();
}

QString decimalText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace halyard
