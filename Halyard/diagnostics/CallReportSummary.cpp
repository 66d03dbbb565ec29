/*
 * Removes a user part, which may hold a TURN credential, from an ICE server URL.
 */
#include <Halyard/diagnostics/CallReportSummary.h>

#include <QRegularExpression>

namespace halyard {

QString reportableIceServerUrl(const QString& url)
{
    static const QRegularExpression userInfo(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*:(?://)?)[^@/?#]*@"));
    return QString(url).replace(userInfo, QStringLiteral("\\1"));
}

} // namespace halyard
