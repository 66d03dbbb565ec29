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

// A URL without its user name and password.
QString printableUrl(const QUrl& url);

// A number of seconds in the shortest decimal form that always shows a fraction: 5.0, 0.25, 60.0.
QString decimalText(double value);

} // namespace halyard
