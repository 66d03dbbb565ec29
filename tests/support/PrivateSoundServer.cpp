/*
 * Runs a private pulseaudio for as long as the object lives. The constructor writes a start-up
 * script with the socket path and starts the daemon without the machine's configuration. It then
 * polls the daemon's log until start-up is complete and only then points PULSE_SERVER at the
 * socket. The destructor restores the earlier PULSE_SERVER, or its absence, and stops the daemon.
 */
#include "support/PrivateSoundServer.h"

#include "support/HelperProcess.h"

#include <QDeadlineTimer>
#include <QFile>

#include <QProcess>

#include <stdexcept>

namespace support {

namespace {

constexpr int startLimitMs = 15'000;

// The devices and defaults, in the server's own command language; nothing from the machine's
// configuration is read (-n).
constexpr char kScript[] = "load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                           "load-module module-null-sink sink_name=speaker\n"
                           "load-module module-null-sink sink_name=microphone\n"
                           "set-default-sink speaker\n"
                           "set-default-source microphone.monitor\n";

} // namespace

PrivateSoundServer::PrivateSoundServer()
    : m_previousServer(qgetenv("PULSE_SERVER"))
    , m_hadPreviousServer(qEnvironmentVariableIsSet("PULSE_SERVER"))
{
    if (!m_root.isValid())
        throw std::runtime_error("can't create a folder for the private sound server");
    QProcessEnvironment environment = throwAwayEnvironment(m_root);
    // The server needs no session bus, and must not find the user's.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // In the runtime folder made by throwAwayEnvironment; it replaces %1 in the script.
    const QString socket = m_root.filePath(QStringLiteral("runtime/native"));
    const QString script = m_root.filePath(QStringLiteral("server.pa"));
    const QString logPath = m_root.filePath(QStringLiteral("server.log"));
    QFile scriptFile(script);
    if (!scriptFile.open(QIODevice::WriteOnly)
        || scriptFile.write(QString::fromLatin1(kScript).arg(socket).toUtf8()) < 0)
        throw std::runtime_error("can't write the private sound server's script");
    scriptFile.close();

    // --exit-idle-time=-1 keeps the server up while no client is connected. Logging to a file lets
    // the loop below see when start-up ends.
    m_daemon = startHelperProcess(QStringLiteral("pulseaudio"),
        {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--file=") + script,
            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--system=no"), QStringLiteral("--log-target=file:") + logPath,
            QStringLiteral("--log-level=info")},
        environment);
    if (!m_daemon->waitForStarted(startLimitMs))
        throw std::runtime_error("can't start pulseaudio (scripts/install-deps installs it)");
    // It takes clients once its start-up, script included, is done.
    QFile log(logPath);
    const QDeadlineTimer deadline(startLimitMs);
    // The whole log is reopened and reread each round because it grows. The loop ends when the
    // daemon exits or 15 s pass.
    while (!(log.open(QIODevice::ReadOnly) && log.readAll().contains("Daemon startup complete"))) {
        log.close();
        if (m_daemon->state() == QProcess::NotRunning || deadline.hasExpired())
            throw std::runtime_error("the private sound server did not start");
        // A 20 ms pause that ends early should the daemon exit.
        m_daemon->waitForFinished(20);
    }
    // Set only once the server takes clients, so any client started after construction finds it
    // ready.
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toUtf8());
}

PrivateSoundServer::~PrivateSoundServer()
{
    // The flag tells a variable set to empty apart from an unset one, so each is restored as it
    // was.
    if (m_hadPreviousServer)
        qputenv("PULSE_SERVER", m_previousServer);
    else
        qunsetenv("PULSE_SERVER");
    stopHelperProcess(*m_daemon);
}

} // namespace support
