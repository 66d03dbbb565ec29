// corvane-sim: a PBX and voice gateway on 127.0.0.1, for integration tests and `make run`.
#include "CallReportInbox.h"
#include "GatewayConsole.h"
#include "Office.h"
#include "OfficeApi.h"
#include "OfficeCalls.h"
#include "PbxServer.h"
#include "UpdateFeedServer.h"
#include "VoiceGateway.h"
#include "VoiceTokenBook.h"

#include <Halyard/gst/PipelineWorker.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <optional>

namespace {

// "METHOD:ROUTE:STATUS[:BODY]", e.g. "POST:auth/token/refresh:500" or
// 'DELETE:devices/*:409:{"code":"busy","detail":"Line busy"}'.
bool addFailure(RouteFailures& failures, const QString& spec)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    // Without at least METHOD, ROUTE and STATUS there is no status to use, so the spec is refused.
    if (parts.size() < 3)
        return false;
    bool isNumber = false;
    const int status = parts.at(2).toInt(&isNumber);
    // A non-numeric or empty status fails toInt, and a number outside 100 to 599 is refused as
    // well, so "POST:x:42" returns false.
    if (!isNumber || status < 100 || status > 599)
        return false;
    // With no fourth field the failure answers with an empty body.
    const QByteArray body = parts.size() > 3 ? parts.mid(3).join(QLatin1Char(':')).toUtf8() : QByteArray();
    failures.fail(parts.at(0), parts.at(1), RouteFailures::Failure {status, body, -1});
    return true;
}

// A port number: 0 (any free port) to 65535.
std::optional<quint16> portValue(const QString& text)
{
    bool isNumber = false;
    // "70000" parses as a number but fails the range check on the next line.
    const uint port = text.toUInt(&isNumber);
    // The cast is reached only after the check against 65535, so it never truncates.
    return isNumber && port <= 65535 ? std::optional(quint16(port)) : std::nullopt;
}

// A lifetime in whole seconds, at least one: a token that expires as it is issued is of no use.
std::optional<qint64> lifetimeValue(const QString& text)
{
    bool isNumber = false;
    // "0" and "-5" parse but are refused by the check below; the default "900" passes.
    const qint64 seconds = text.toLongLong(&isNumber);
    return isNumber && seconds >= 1 ? std::optional(seconds) : std::nullopt;
}

// Exit code of a command line that can't be run.
constexpr int kBadFlag = 2;

// Exact, case-sensitive match, so "Good" gives nullopt and main refuses the flag.
std::optional<UpdateFeedServer::Signing> signingNamed(const QString& name)
{
    if (name == QLatin1String("good"))
        return UpdateFeedServer::Signing::good;
    if (name == QLatin1String("wrong"))
        return UpdateFeedServer::Signing::wrong;
    if (name == QLatin1String("none"))
        return UpdateFeedServer::Signing::none;
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    // The application must exist before parser.process(app) reads its arguments.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local PBX and voice gateway on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption pbxPort(QStringLiteral("pbx-port"),
        QStringLiteral("PBX REST API port (0: any free port)."), QStringLiteral("port"),
        QStringLiteral("8480"));
    const QCommandLineOption gatewayPort(QStringLiteral("gateway-port"),
        QStringLiteral("Voice gateway port (0: any free port)."), QStringLiteral("port"),
        QStringLiteral("8481"));
    const QCommandLineOption tokenLifetime(QStringLiteral("access-token-lifetime"),
        QStringLiteral("Lifetime of issued access tokens, in seconds."), QStringLiteral("seconds"),
        QStringLiteral("900"));
    const QCommandLineOption fail(QStringLiteral("fail"),
        QStringLiteral(
            "Answer a route with a failure instead of its work: METHOD:ROUTE:STATUS[:BODY], the route "
            "below api/v1/ with ids as * (or call_report), e.g. POST:auth/token/refresh:500. Repeatable."),
        QStringLiteral("failure"));
    const QCommandLineOption updatePort(QStringLiteral("update-port"),
        QStringLiteral("Update feed port (HTTPS; 0: any free port)."), QStringLiteral("port"),
        QStringLiteral("8482"));
    const QCommandLineOption updateVersion(QStringLiteral("update-version"),
        QStringLiteral("The version the update feed announces; the app's own (%1) unless given, so that "
                       "the app finds nothing newer.")
            .arg(QStringLiteral(CORVANE_APP_VERSION)),
        QStringLiteral("version"), QStringLiteral(CORVANE_APP_VERSION));
    const QCommandLineOption updateSigning(QStringLiteral("update-signing"),
        QStringLiteral("How the update feed is signed: good, wrong or none."), QStringLiteral("signing"),
        QStringLiteral("good"));
    const QCommandLineOption updatePluginFolder(QStringLiteral("update-plugin-folder"),
        QStringLiteral("Write the update plug-in's configuration for this feed into this folder, e.g. "
                       "build/lib/corvane/plugins (the feed's key and certificate are made at each start)."),
        QStringLiteral("folder"));
    parser.addOptions({pbxPort, gatewayPort, tokenLifetime, fail, updatePort, updateVersion, updateSigning,
        updatePluginFolder});
    // For --help or an unknown option, QCommandLineParser prints the message and exits here,
    // before any value is checked.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    // Names the option by its first name, shows the rejected value, and yields exit code 2. Each
    // check below returns it at once, so nothing listens after a bad flag.
    const auto refuse = [&err](const QCommandLineOption& option, const QString& takes, const QString& value) {
        err << "corvane-sim: --" << option.names().constFirst() << " takes " << takes << ", not \"" << value
            << "\"\n";
        return kBadFlag;
    };
    // Every flag is validated before any server object is made, so a typo never leaves a
    // half-started simulator.
    const std::optional<quint16> pbxPortNumber = portValue(parser.value(pbxPort));
    if (!pbxPortNumber)
        return refuse(pbxPort, QStringLiteral("a port from 0 to 65535"), parser.value(pbxPort));
    const std::optional<quint16> gatewayPortNumber = portValue(parser.value(gatewayPort));
    if (!gatewayPortNumber)
        return refuse(gatewayPort, QStringLiteral("a port from 0 to 65535"), parser.value(gatewayPort));
    const std::optional<qint64> lifetime = lifetimeValue(parser.value(tokenLifetime));
    if (!lifetime) {
        return refuse(
            tokenLifetime, QStringLiteral("a whole number of seconds from 1"), parser.value(tokenLifetime));
    }
    const std::optional<quint16> updatePortNumber = portValue(parser.value(updatePort));
    if (!updatePortNumber)
        return refuse(updatePort, QStringLiteral("a port from 0 to 65535"), parser.value(updatePort));
    const std::optional<UpdateFeedServer::Signing> signing = signingNamed(parser.value(updateSigning));
    if (!signing)
        return refuse(updateSigning, QStringLiteral("good, wrong or none"), parser.value(updateSigning));

    // The same voiceTokens object is passed to the PBX, the office API and the gateway.
    VoiceTokenBook voiceTokens;
    PbxServer pbx(voiceTokens);
    Office office;
    OfficeApi::install(pbx, office, voiceTokens);
    CallReportInbox callReports(pbx);
    // Set before the PBX starts to listen.
    pbx.setAccessTokenLifetime(*lifetime);
    // Each --fail value is added in the order given. The first malformed one ends the run with
    // code 2 before the PBX listens.
    for (const QString& failure : parser.values(fail)) {
        if (!addFailure(pbx.failures(), failure))
            return refuse(fail, QStringLiteral("METHOD:ROUTE:STATUS[:BODY]"), failure);
    }
    // Only a PBX that can't listen is fatal (exit code 1). The gateway and the update feed report
    // "not running" below instead.
    if (!pbx.listen(*pbxPortNumber)) {
        err << "corvane-sim: can't listen on PBX port " << parser.value(pbxPort) << "\n";
        return 1;
    }
    // Goes after the gateway: its far ends' media has stopped before the exit cleans up what it uses.
    const halyard::PipelineWorker::ExitWait mediaStopped;
    VoiceGateway gateway(voiceTokens);
    // The result is kept rather than returned on, so the PBX keeps running without a gateway.
    const bool gatewayUp = gateway.listen(*gatewayPortNumber);
    // Made whether or not the gateway is listening.
    OfficeCalls officeCalls(gateway, office);

    UpdateFeedServer updates;
    updates.setVersion(parser.value(updateVersion));
    updates.setSigning(*signing);
    const bool updatesUp = updates.listen(*updatePortNumber);
    // The configuration is written only when the feed is listening and the folder flag is set. A
    // failed write exits with code 1 even though the PBX is already listening.
    if (updatesUp && parser.isSet(updatePluginFolder)
        && !updates.writePluginConfiguration(parser.value(updatePluginFolder))) {
        err << "corvane-sim: can't write the update plug-in's configuration into "
            << parser.value(updatePluginFolder) << "\n";
        return 1;
    }

    // The actual URLs are printed, which matters when a port of 0 let the system choose one.
    out << "PBX:            " << pbx.url().toString() << "\n";
    out << "Call reports:   " << pbx.url().toString() << "/call_report\n";
    if (gatewayUp)
        out << "Gateway:        " << gateway.url().toString() << "\n";
    else
        out << "Gateway:        not running (port " << parser.value(gatewayPort) << ")\n";
    if (updatesUp)
        out << "Update feed:    " << updates.feedUrl().toString() << " (version "
            << parser.value(updateVersion) << ")\n";
    else
        out << "Update feed:    not running (port " << parser.value(updatePort) << ")\n";
    // Each start issues a fresh enrolment token and code. The link is printed fully encoded so it
    // can be copied as it stands.
    out << "Enrolment link: " << pbx.enrollmentLink(pbx.issueEnrollmentToken()).toString(QUrl::FullyEncoded)
        << "\n"
        << "Enrolment code: " << pbx.issueEnrollmentCode() << " (server " << pbx.url().toString() << ")\n"
        << "Each link and code links one device, once.\n";
    // Made even when the gateway is down, but it reads standard input and follows calls only when
    // the gateway is up.
    GatewayConsole console(gateway, &officeCalls);
    if (gatewayUp) {
        out << GatewayConsole::usage() << " (type them here)\n";
        console.readStandardInput();
        // Each call's INVITE, answer and end, to follow in the terminal.
        console.followCalls([](const QString& line) {
            QTextStream calls(stdout);
            calls << line << "\n";
            calls.flush();
        });
    }
    // The summary is flushed before app.exec() blocks in the event loop, so it shows at once.
    out.flush();
    return app.exec();
}
