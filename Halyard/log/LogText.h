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
// The same for a URL as configured text ("turn:user:credential@host:3478?transport=udp",
// "turns://user:credential@host"), whose user part may hold "/", "?", "#" or "@" that no URL parser
// would read as such: everything up to the last "@" that a host follows is dropped. An "@" in the
// path or query of a URL whose host is plain is kept.
QString printableUrl(const QString& url);

// A number of seconds in the shortest decimal form that always shows a fraction: 5.0, 0.25, 60.0.
QString decimalText(double value);

} // namespace halyard
