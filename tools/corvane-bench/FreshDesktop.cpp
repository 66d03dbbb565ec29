/*
 * Sets up a throw-away desktop for one app process. It creates a temporary root, builds the
 * environment from it, then starts a private session bus, a keyring daemon and the simulator, in
 * that order. Each step adds to m_environment what the next one and the app need. Every started
 * process is kept in m_helpers, which the destructor stops in reverse order. If any step fails,
 * start returns false and m_ready stays false; the helpers already started are still stopped.
 */
#include "FreshDesktop.h"

#include "support/DefaultKeyring.h"
#include "support/HelperProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

namespace {

// The limit for each helper to come up.
constexpr int kStartLimitMs = 20000;

void complain(const QString& line)
{
    QTextStream(stderr) << "corvane-bench: " << line << Qt::endl;
}

// The value after `label` on the first line of `output` that starts with it.
QString valueAfter(const QString& output, const QString& label)
{
    // With the label "PBX:", the line "PBX:  value " gives "value". When no line starts with the
    // label, the result is empty.
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(label))
            return line.mid(label.size()).trimmed();
    }
    return {};
}

} // namespace

FreshDesktop::FreshDesktop()
{
    // Everything is started from the constructor, so a FreshDesktop is either ready or has printed
    // why it is not.
    m_ready = start();
}

FreshDesktop::~FreshDesktop()
{
    // The simulator, the keyring, then the bus.
    for (auto helper = m_helpers.rbegin(); helper != m_helpers.rend(); ++helper)
        support::stopHelperProcess(**helper);
}

bool FreshDesktop::start()
{
    // The temporary root could not be created, so there is nothing to run in.
    if (!m_root.isValid())
        return false;
    m_environment = support::throwAwayEnvironment(m_root);
    // The deployment settings are read from the configuration folders only.
    m_environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_root.filePath(QStringLiteral("config")));
    // Set only when the caller's environment names no platform, so a real display can still be
    // chosen from outside.
    if (!m_environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // With --print-address=1, the bus prints its address on standard output; the first line read
    // is that address.
    QProcess& bus
        = startHelper(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    if (!bus.waitForReadyRead(kStartLimitMs)) {
        complain(QStringLiteral("the private session bus did not start"));
        return false;
    }
    m_environment.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.readLine().trimmed()));
    // --unlock reads the new login keyring's password from standard input.
    QProcess& keyring = startHelper(
        QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
    // The password is written and the write channel is closed, so the daemon sees the end of its
    // input and unlocks the new keyring.
    keyring.waitForStarted(kStartLimitMs);
    keyring.write("bench-password");
    keyring.waitForBytesWritten(kStartLimitMs);
    keyring.closeWriteChannel();
    if (!support::waitForDefaultKeyring(
            m_environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), kStartLimitMs)) {
        complain(QStringLiteral("the private Secret Service did not come up"));
        return false;
    }
    return startSimulator();
}

// The process is owned by m_helpers before the reference is returned. Growing the vector moves
// only the unique_ptrs, so earlier references stay valid.
QProcess& FreshDesktop::startHelper(const QString& program, const QStringList& arguments)
{
    m_helpers.push_back(support::startHelperProcess(program, arguments, m_environment));
    return *m_helpers.back();
}

// Port 0 lets the simulator take free ports, which it then prints; they are read back from its
// output.
bool FreshDesktop::startSimulator()
{
    QProcess& simulator = startHelper(QStringLiteral(CORVANE_SIM_PROGRAM),
        {"--pbx-port", "0", "--gateway-port", "0", "--update-port", "0"});
    QString output;
    QElapsedTimer clock;
    clock.start();
    // Polls every 100 ms until the enrolment-link line has arrived, which is taken as the sign
    // that the earlier lines have arrived too, or until 20 s have passed.
    while (!output.contains(QStringLiteral("Enrolment link:")) && clock.elapsed() < kStartLimitMs) {
        simulator.waitForReadyRead(100);
        output += QString::fromUtf8(simulator.readAllStandardOutput());
    }
    const QString pbx = valueAfter(output, QStringLiteral("PBX:"));
    const QString gateway = valueAfter(output, QStringLiteral("Gateway:"));
    m_link = QUrl(valueAfter(output, QStringLiteral("Enrolment link:")));
    // Checks all three values, since a missing line gives an empty value.
    if (pbx.isEmpty() || !gateway.startsWith(QLatin1String("ws://")) || !m_link.isValid()) {
        complain(QStringLiteral("corvane-sim did not start"));
        return false;
    }
    // `make run`'s settings, with the ports this simulator took.
    QFile settings(QStringLiteral(SIM_DEPLOYMENT_SETTINGS));
    if (!settings.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(settings.readAll());
    // The fixed gateway and PBX addresses in the settings are replaced with the ones this
    // simulator printed, and the result is written under the XDG config folder set above.
    text.replace(QStringLiteral("ws://127.0.0.1:8481"), gateway);
    text.replace(QStringLiteral("http://127.0.0.1:8480"), pbx);
    const QString folder = m_root.filePath(QStringLiteral("config/Corvane"));
    QDir().mkpath(folder);
    QFile written(folder + QStringLiteral("/deployment.conf"));
    // Succeeds only if the file opens and every byte is written.
    return written.open(QIODevice::WriteOnly) && written.write(text.toUtf8()) == text.toUtf8().size();
}
