#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

// The printed forms of values that go into log lines, made safe: no credential, token or password
// is ever written to the log.
namespace halyard {

// The mask written in place of a secret.
inline constexpr const char* kSecretMask = "********";

// `text` (a signalling message) with the values of "login_token", "passwd", "push_device_token"
// and "answered_device_token" replaced by the mask; everything else unchanged.
QString maskCredentials(const QString& text);

// A UUID as log lines print it: its standard upper-case text.
inline QString printedUuid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A URL without its user name and password: the one form in which a server URL is logged, reported
// or sent in an event.
QString printableUrl(const QUrl& url);
// The same for a URL as text, read by its scheme and never by guesswork. A STUN or TURN URL
// ("turn:user:credential@host:3478?transport=udp", "turns://user:credential@host") has nothing after
// its host that holds an "@", so a user part, whatever "/", "?", "#" or "@" its credential holds, runs
// to the last "@"; past the host only a query is kept. Any other URL with "//" has its user part
// inside its authority, as every URL parser reads it: an "@" in its path or query stays. Where the text
// can't be read so (no host where one must be, or a scheme of neither kind), the scheme and the mask
// stand for it, or the mask alone. Text without "@" has no user part and comes back as it is.
QString printableUrl(const QString& url);

// A number of seconds in the shortest decimal form that always shows a fraction: 5.0, 0.25, 60.0.
QString decimalText(double value);

} // namespace halyard
