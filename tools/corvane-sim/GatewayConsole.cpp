#include "GatewayConsole.h"

#include "VoiceGateway.h"

#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

// The longest a failure may be asked to last, in seconds.
constexpr int kMaxSeconds = 3600;

} // namespace

GatewayConsole::GatewayConsole(VoiceGateway& gateway, QObject* parent)
    : QObject(parent)
    , m_gateway(gateway)
{
    m_stall.set = &VoiceGateway::setStalled;
    m_refuse.set = &VoiceGateway::setRefusing;
    m_silence.set = &VoiceGateway::setSilent;
    for (Mode* mode : {&m_stall, &m_refuse, &m_silence}) {
        mode->timer.setSingleShot(true);
        // The end of a mode needs only the gateway and its setter.
        connect(&mode->timer, &QTimer::timeout, this,
            [gateway = &m_gateway, set = mode->set]() { (gateway->*set)(false); });
    }
}

GatewayConsole::~GatewayConsole() = default;

QString GatewayConsole::usage()
{
    return QStringLiteral(
        "Gateway failures: drop | stall SECONDS | refuse SECONDS | silent SECONDS | vanish");
}

QString GatewayConsole::run(const QString& line)
{
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    const QString command = words.first();
    if (command == QLatin1String("drop") && words.size() == 1) {
        m_gateway.dropConnections();
        return QStringLiteral("gateway: connections dropped");
    }
    if (command == QLatin1String("vanish") && words.size() == 1)
        return QStringLiteral("gateway: the far end of %1 call(s) vanished").arg(m_gateway.vanishFarEnds());
    if (words.size() == 2) {
        if (command == QLatin1String("stall"))
            return start(m_stall, QStringLiteral("stalling new connections"), words.at(1));
        if (command == QLatin1String("refuse"))
            return start(m_refuse, QStringLiteral("refusing new connections"), words.at(1));
        if (command == QLatin1String("silent"))
            return start(m_silence, QStringLiteral("silent"), words.at(1));
    }
    return usage();
}

QString GatewayConsole::start(Mode& mode, const QString& name, const QString& seconds)
{
    bool isNumber = false;
    const int length = seconds.toInt(&isNumber);
    if (!isNumber || length < 1 || length > kMaxSeconds)
        return QStringLiteral("gateway: seconds from 1 to %1").arg(kMaxSeconds);
    (m_gateway.*mode.set)(true);
    mode.timer.start(length * 1000);
    return QStringLiteral("gateway: %1 for %2 s").arg(name).arg(length);
}

void GatewayConsole::readStandardInput()
{
    m_input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(m_input.get(), &QSocketNotifier::activated, this, [this]() { readLine(); });
}

void GatewayConsole::readLine()
{
    char buffer[256];
    const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (length <= 0) {
        // Standard input closed (or is not a terminal that stays open): no more commands.
        m_input->setEnabled(false);
        return;
    }
    QTextStream out(stdout);
    for (const QString& line : QString::fromLocal8Bit(buffer, length).split(u'\n', Qt::SkipEmptyParts)) {
        const QString answer = run(line);
        if (!answer.isEmpty())
            out << answer << "\n";
    }
    out.flush();
}
