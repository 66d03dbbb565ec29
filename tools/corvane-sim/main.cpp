// corvane-sim: a PBX and voice gateway on 127.0.0.1, for integration tests and `make run`.
#include "Office.h"
#include "OfficeApi.h"
#include "PbxServer.h"
#include "VoiceGateway.h"
#include "VoiceTokenBook.h"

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
    if (parts.size() < 3)
        return false;
    bool isNumber = false;
    const int status = parts.at(2).toInt(&isNumber);
    if (!isNumber || status < 100 || status > 599)
        return false;
    const QByteArray body = parts.size() > 3 ? parts.mid(3).join(QLatin1Char(':')).toUtf8() : QByteArray();
    failures.fail(parts.at(0), parts.at(1), RouteFailures::Failure {status, body, -1});
    return true;
}

// A port number: 0 (any free port) to 65535.
std::optional<quint16> portValue(const QString& text)
{
    bool isNumber = false;
    const uint port = text.toUInt(&isNumber);
    return isNumber && port <= 65535 ? std::optional(quint16(port)) : std::nullopt;
}

// A lifetime in whole seconds, at least one: a token that expires as it is issued is of no use.
std::optional<qint64> lifetimeValue(const QString& text)
{
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber);
    return isNumber && seconds >= 1 ? std::optional(seconds) : std::nullopt;
}

// Exit code of a command line that can't be run.
constexpr int kBadFlag = 2;

} // namespace

int main(int argc, char** argv)
{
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
            "below api/v1/ with ids as *, e.g. POST:auth/token/refresh:500. Repeatable."),
        QStringLiteral("failure"));
    parser.addOptions({pbxPort, gatewayPort, tokenLifetime, fail});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto refuse = [&err](const QCommandLineOption& option, const QString& takes, const QString& value) {
        err << "corvane-sim: --" << option.names().constFirst() << " takes " << takes << ", not \"" << value
            << "\"\n";
        return kBadFlag;
    };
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

    VoiceTokenBook voiceTokens;
    PbxServer pbx(voiceTokens);
    Office office;
    OfficeApi::install(pbx, office, voiceTokens);
    pbx.setAccessTokenLifetime(*lifetime);
    for (const QString& failure : parser.values(fail)) {
        if (!addFailure(pbx.failures(), failure))
            return refuse(fail, QStringLiteral("METHOD:ROUTE:STATUS[:BODY]"), failure);
    }
    if (!pbx.listen(*pbxPortNumber)) {
        err << "corvane-sim: can't listen on PBX port " << parser.value(pbxPort) << "\n";
        return 1;
    }
    VoiceGateway gateway(voiceTokens);
    const bool gatewayUp = gateway.listen(*gatewayPortNumber);

    out << "PBX:            " << pbx.url().toString() << "\n";
    if (gatewayUp)
        out << "Gateway:        " << gateway.url().toString() << "\n";
    else
        out << "Gateway:        not running (port " << parser.value(gatewayPort) << ")\n";
    out << "Enrolment link: " << pbx.enrollmentLink(pbx.issueEnrollmentToken()).toString(QUrl::FullyEncoded)
        << "\n"
        << "Enrolment code: " << pbx.issueEnrollmentCode() << " (server " << pbx.url().toString() << ")\n"
        << "Each link and code links one device, once.\n";
    out.flush();
    return app.exec();
}
