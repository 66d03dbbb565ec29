#include <Halyard/log/LogText.h>

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace halyard {

QString maskCredentials(const QString& text)
{
    // Matches a JSON string value of one of the secret keys, escaped quotes included.
    thread_local const QRegularExpression secret(QString::fromLatin1(
        R"re(("(?:login_token|passwd|push_device_token|answered_device_token)"\s*:\s*)"(?:[^"\\]|\\.)*")re"));
    QString masked = text;
    masked.replace(secret, QStringLiteral("\\1\"") + QLatin1String(kSecretMask) + u'"');
    return masked;
}

QString printableUrl(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
}

QString decimalText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace halyard
