/*
 * Turns a feed's JSON body into a version and a download page. It gives none for any malformed or
 * unacceptable input instead of filling in defaults.
 */
#include "updater/UpdateFeed.h"

#include "updater/UpdaterConfiguration.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace updater {

std::optional<UpdateFeed> UpdateFeed::fromJson(const QByteArray& document)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return std::nullopt;
    const QJsonObject object = json.object();
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue downloadPage = object.value(QLatin1String("download_page"));
    if (!version.isString() || !downloadPage.isString())
        return std::nullopt;
    const std::optional<Version> parsed = Version::parse(version.toString());
    // Strict mode refuses a loosely written URL instead of correcting it.
    const QUrl page(downloadPage.toString(), QUrl::StrictMode);
    // A relative page, one without a host, or plain http to any host but a loopback one is
    // refused.
    if (!parsed || !isSecureOrLoopbackUrl(page))
        return std::nullopt;
    return UpdateFeed {*parsed, page};
}

} // namespace updater
