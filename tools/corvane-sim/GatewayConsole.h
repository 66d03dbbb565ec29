#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;
class VoiceGateway;

// Typed commands that make the simulated gateway fail for a while, to try the app's recovery by hand:
//   drop              every client loses its connection at once
//   stall SECONDS     new connections hang in their handshake
//   refuse SECONDS    new connections are refused
//   silent SECONDS    live connections hear nothing
//   vanish            the far end of every call goes away without a word (no BYE)
// A mode given again runs for its new length from then on.
class GatewayConsole : public QObject {
public:
    explicit GatewayConsole(VoiceGateway& gateway, QObject* parent = nullptr);
    ~GatewayConsole() override;

    // Carries out one command line; what to tell whoever typed it.
    QString run(const QString& line);
    // Reads command lines from standard input, answering each on standard output, until it closes.
    void readStandardInput();

    static QString usage();

private:
    struct Mode {
        void (VoiceGateway::*set)(bool) = nullptr;
        QTimer timer;
    };
    QString start(Mode& mode, const QString& name, const QString& seconds);
    void readLine();

    VoiceGateway& m_gateway;
    Mode m_stall;
    Mode m_refuse;
    Mode m_silence;
    std::unique_ptr<QSocketNotifier> m_input;
};
