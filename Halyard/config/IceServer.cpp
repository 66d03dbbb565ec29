#include <Halyard/config/IceServer.h>

#include <Halyard/log/LogText.h>

#include <QStringList>

namespace halyard {

QString describeIceServers(const QList<IceServer>& servers)
{
    QStringList entries;
    for (const IceServer& server : servers) {
        QStringList urls;
        for (const QString& url : server.urls)
            urls.append(printableUrl(url));
        QString entry = QStringLiteral("IceServer(urls: [") + urls.join(QStringLiteral(", ")) + u']';
        if (server.username)
            entry += QStringLiteral(", username: ") + *server.username;
        // Any present credential, even an empty one, prints as kSecretMask and never as its value,
        // while a present user name prints as it is.
        if (server.credential)
            entry += QStringLiteral(", credential: ") + QLatin1String(kSecretMask);
        entries.append(entry + u')');
    }
    return u'[' + entries.join(QStringLiteral(", ")) + u']';
}

} // namespace halyard
