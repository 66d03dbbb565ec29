/*
 * Turns a voice-server address into the call-report URL and checks report URLs and header values.
 */
#include <Halyard/diagnostics/CallReportEndpoint.h>

#include <Halyard/config/DeploymentSettings.h>

namespace halyard {

std::optional<QString> callReportEndpoint(const QString& host, const QString& fallbackHost)
{
    const QUrl url(host, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    QString scheme = url.scheme();
    // Every "ws" in the scheme becomes "http", so ws gives http and wss gives https; the address's
    // path is dropped.
    scheme = scheme.isEmpty() ? QStringLiteral("https")
                              : scheme.replace(QLatin1String("ws"), QLatin1String("http"));
    QString hostName = url.host().isEmpty() ? fallbackHost : url.host();
    // QUrl gives an IPv6 host without brackets, so they are put back before the port.
    if (hostName.contains(u':'))
        hostName = u'[' + hostName + u']';
    const QString port = url.port() >= 0 ? u':' + QString::number(url.port()) : QString();
    return scheme + QStringLiteral("://") + hostName + port + QStringLiteral("/call_report");
}

bool isAllowedReportEndpoint(const QUrl& endpoint)
{
    if (!endpoint.isValid() || endpoint.host().isEmpty())
        return false;
    if (endpoint.scheme() == QLatin1String("https"))
        return true;
    return endpoint.scheme() == QLatin1String("http") && isLoopbackHost(endpoint.host());
}

bool isReportHeaderToken(const QString& value)
{
    // Accepts 1 to 128 characters, each printable ASCII other than space (0x21 to 0x7E).
    if (value.isEmpty() || value.size() > 128)
        return false;
    return std::all_of(
        value.begin(), value.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
}

} // namespace halyard
