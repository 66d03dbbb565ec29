// corvane-sim: a PBX and voice gateway on 127.0.0.1, for integration tests and `make run`.
#include "PbxServer.h"
#include "VoiceGateway.h"
#include "VoiceTokenBook.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local PBX and voice gateway on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption pbxPort(QStringLiteral("pbx-port"), QStringLiteral("PBX REST API port."),
        QStringLiteral("port"), QStringLiteral("8480"));
    const QCommandLineOption gatewayPort(QStringLiteral("gateway-port"), QStringLiteral("Voice gateway port."),
        QStringLiteral("port"), QStringLiteral("8481"));
    parser.addOptions({pbxPort, gatewayPort});
    parser.process(app);

    QTextStream out(stdout);
    VoiceTokenBook voiceTokens;
    PbxServer pbx(voiceTokens);
    VoiceGateway gateway(voiceTokens);
    if (!pbx.listen(parser.value(pbxPort).toUShort())) {
        QTextStream(stderr) << "corvane-sim: can't listen on PBX port " << parser.value(pbxPort) << "\n";
        return 1;
    }
    if (!gateway.listen(parser.value(gatewayPort).toUShort())) {
        QTextStream(stderr) << "corvane-sim: can't listen on gateway port " << parser.value(gatewayPort) << "\n";
        return 1;
    }
    out << "PBX:     " << pbx.url().toString() << "\n"
        << "Gateway: " << gateway.url().toString() << "\n";
    out.flush();
    return app.exec();
}
