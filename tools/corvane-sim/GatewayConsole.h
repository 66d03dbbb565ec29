#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class OfficeCalls;
class QSocketNotifier;
class VoiceGateway;

// Typed commands for trying the app by hand:
//   call [NUMBER [NAME]]  a call rings for the user and the far end calls the app with it
//   drop                  every client loses its connection at once
//   stall SECONDS         new connections hang in their handshake
//   refuse SECONDS        new connections are refused
//   silent SECONDS        live connections hear nothing
//   vanish                the far end of every call goes away without a word (no BYE)
//   pause SECONDS         the far end of every call stops its media both ways, then goes on
// A failure mode given again runs for its new length from then on. Without the office's calls there is
// no "call". It can also follow the gateway's calls: one line for each call's INVITE, answer and end.
class GatewayConsole : public QObject {
public:
    using Printer = std::function<void(const QString& line)>;

    explicit GatewayConsole(VoiceGateway& gateway, OfficeCalls* calls = nullptr, QObject* parent = nullptr);
    ~GatewayConsole() override;

    // Carries out one command line; what to tell whoever typed it.
    QString run(const QString& line);
    // Reads command lines from standard input, answering each on standard output, until it closes.
    void readStandardInput();
    // From now on hands `print` a line for each INVITE, answer and end of a call with the far end.
    void followCalls(Printer print);

    static QString usage();
    // Who the far end is when "call" names nobody.
    static inline const QString defaultCallerName = QStringLiteral("Pat Lee");
    static inline const QString defaultCallerNumber = QStringLiteral("+15550101");

private:
    struct Mode {
        void (VoiceGateway::*set)(bool) = nullptr;
        QTimer timer;
    };
    QString start(Mode& mode, const QString& name, const QString& seconds);
    QString pauseFarEnds(const QString& seconds);
    QString ringApp(const QStringList& words);
    void readLine();

    VoiceGateway& m_gateway;
    OfficeCalls* m_calls;
    Mode m_stall;
    Mode m_refuse;
    Mode m_silence;
    std::unique_ptr<QSocketNotifier> m_input;
};
