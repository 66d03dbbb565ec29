/*
 * Loads the signalling, STUN, TURN and reachability-probe endpoints, starting from built-in
 * defaults and overlaying INI files found in the generic config locations. load finds the files
 * and orders them so the most preferred one is applied last. loadFrom skips any file other users
 * can write or that fails to read, then reads each known key. It validates URLs and host names,
 * and keeps the earlier value when a key is missing or invalid. isLoopbackHost allows the plain ws
 * and http schemes only toward this machine.
 */
#include <Halyard/config/DeploymentSettings.h>

#include <Halyard/config/WritableByOthers.h>
#include <Halyard/log/Logger.h>

#include <QDebug>
#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace halyard {

namespace {
const QString kSettingsFile = QStringLiteral("Corvane/deployment.conf");

// The secure scheme anywhere; the plain one only on this machine.
bool isSecureOrLoopback(const QUrl& url, QLatin1String secureScheme, QLatin1String plainScheme)
{
    return url.scheme() == secureScheme || (url.scheme() == plainScheme && isLoopbackHost(url.host()));
}

bool isValidSignalingServer(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery()
        || url.hasFragment() || (!url.path().isEmpty() && url.path() != QLatin1String("/")))
        return false;
    return isSecureOrLoopback(url, QLatin1String("wss"), QLatin1String("ws"));
}

bool isValidProbe(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // Unlike the signalling server, a probe may carry a path and a query.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasFragment())
        return false;
    return isSecureOrLoopback(url, QLatin1String("https"), QLatin1String("http"));
}

bool isValidHost(const QString& text)
{
    // The scheme is prepended only so the bare host parses as a URL authority. Any port, path or
    // user info then shows up and fails the check, so "h:3478" is rejected.
    const QUrl url(QStringLiteral("stun://") + text, QUrl::StrictMode);
    return !text.isEmpty() && url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty()
        && url.port() == -1 && url.path().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

// Said on standard error as well: the voice library's own log is off while the app runs, and whoever
// set up the file needs to learn why it has no effect.
void reportUntrusted(const QString& path)
{
    const QString message = QStringLiteral("DeploymentSettings:: ignoring ") + path
        + QStringLiteral(": it or its folder is writable by other users; its settings are not used");
    Logger::shared().error(message);
    qWarning().noquote() << message;
}

void reportInvalid(const QString& key)
{
    // The value itself is not logged: a mistyped entry may hold a secret.
    Logger::shared().error(QStringLiteral("DeploymentSettings:: invalid value for [") + key
        + QStringLiteral("], keeping the default"));
}

// A URL value that passes `isValid`.
void readUrl(const QSettings& file, const QString& key, QUrl& target, bool (*isValid)(const QString&))
{
    if (!file.contains(key))
        return;
    // The value is trimmed before validation; on failure the target keeps whatever it held, either
    // the default or an earlier file's value.
    const QString text = file.value(key).toString().trimmed();
    if (isValid(text))
        target = QUrl(text, QUrl::StrictMode);
    else
        reportInvalid(key);
}

void readHost(const QSettings& file, const QString& key, QString& target)
{
    if (!file.contains(key))
        return;
    const QString text = file.value(key).toString().trimmed();
    if (isValidHost(text))
        target = text;
    else
        reportInvalid(key);
}

void readText(const QSettings& file, const QString& key, QString& target)
{
    // Text values are taken as written, without trimming or validation.
    if (file.contains(key))
        target = file.value(key).toString();
}
} // namespace

DeploymentSettings DeploymentSettings::defaults()
{
    DeploymentSettings settings;
    // Each file applied later may replace any of these, and keys a file omits keep them.
    settings.productionSignalingServer = QUrl(QStringLiteral("wss://rtc.voice.example.com"));
    settings.developmentSignalingServer = QUrl(QStringLiteral("wss://rtc.voice-dev.example.com"));
    settings.productionStunHost = QStringLiteral("stun.voice.example.com");
    settings.developmentStunHost = QStringLiteral("stun.voice-dev.example.com");
    settings.publicStunHost = QStringLiteral("stun.public.example.org");
    settings.productionTurnHost = QStringLiteral("turn.voice.example.com");
    settings.developmentTurnHost = QStringLiteral("turn.voice-dev.example.com");
    settings.turnUsername = QStringLiteral("plonkadi");
    settings.reachabilityProbe = QUrl(QStringLiteral("https://www.example.com/"));
    return settings;
}

DeploymentSettings DeploymentSettings::load()
{
    // locateAll lists the user's file first, then the system-wide ones in order of preference.
    QStringList files = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, kSettingsFile);
    // Reversed so the user's file comes last and, being applied last, overrides the system-wide
    // ones.
    std::reverse(files.begin(), files.end());
    return loadFrom(files);
}

DeploymentSettings DeploymentSettings::loadFrom(const QStringList& files)
{
    DeploymentSettings settings = defaults();
    for (const QString& path : files) {
        // Whoever can change the file could send the calls, and the TURN credential, to a gateway of
        // their own.
        if (isWritableByOthers(path)) {
            reportUntrusted(path);
            continue;
        }
        const QSettings file(path, QSettings::IniFormat);
        // A file that can't be parsed is skipped as a whole, leaving the values from earlier files
        // in place.
        if (file.status() != QSettings::NoError) {
            Logger::shared().error(QStringLiteral("DeploymentSettings:: can't read ") + path);
            continue;
        }
        readUrl(file, QStringLiteral("signaling/production"), settings.productionSignalingServer,
            isValidSignalingServer);
        readUrl(file, QStringLiteral("signaling/development"), settings.developmentSignalingServer,
            isValidSignalingServer);
        readHost(file, QStringLiteral("stun/production"), settings.productionStunHost);
        readHost(file, QStringLiteral("stun/development"), settings.developmentStunHost);
        readHost(file, QStringLiteral("stun/public"), settings.publicStunHost);
        readHost(file, QStringLiteral("turn/production"), settings.productionTurnHost);
        readHost(file, QStringLiteral("turn/development"), settings.developmentTurnHost);
        readText(file, QStringLiteral("turn/username"), settings.turnUsername);
        // defaults() sets no TURN credential, so only a file can supply one.
        readText(file, QStringLiteral("turn/credential"), settings.turnCredential);
        readUrl(file, QStringLiteral("network/probe"), settings.reachabilityProbe, isValidProbe);
    }
    return settings;
}

bool isLoopbackHost(const QString& host)
{
    // Besides the name localhost in any letter case, only a literal address counts: a QHostAddress
    // built from a host name is null, so a name that resolves to loopback is not accepted.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace halyard
