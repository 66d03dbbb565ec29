/*
 * Turns typed command lines into actions on the voice gateway and, when given, the office's calls,
 * and answers each line with a short message. run splits a line into words and picks a command by
 * its first word and its word count; any line that fits no form gets the usage text. The three
 * timed failure modes work the same way: a gateway setter is switched on at once, and a
 * single-shot timer switches it off later, so giving a mode again restarts its countdown.
 * readStandardInput makes standard input feed readLine, which runs each line and prints the
 * answers that are not empty. followCalls, which is separate from this, turns the gateway's call
 * signals into printed lines.
 */
#include "GatewayConsole.h"

#include "OfficeCalls.h"
#include "VoiceGateway.h"

#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

// The longest a failure may be asked to last, in seconds.
constexpr int kMaxSeconds = 3600;

// A call as the lines name it: the start of its id.
QString shortId(const QString& callId)
{
    // An id of eight characters or fewer comes back whole, because left returns the whole string
    // when it is shorter.
    return callId.left(8);
}

// How long a failure is asked to last; none when it is not a number of seconds it may last.
std::optional<int> secondsOf(const QString& text)
{
    bool isNumber = false;
    const int seconds = text.toInt(&isNumber);
    // "5s" fails the number check, "0" and "3601" fall outside the range, and "1" and "3600" pass.
    if (!isNumber || seconds < 1 || seconds > kMaxSeconds)
        return std::nullopt;
    return seconds;
}

QString secondsRange()
{
    return QStringLiteral("gateway: seconds from 1 to %1").arg(kMaxSeconds);
}

bool isDialable(const QString& number)
{
    // The pattern is static, so it is compiled once. "+15550101" and "*72#" match; "555-0101", a
    // plus sign anywhere but first, an empty string, and more than 32 symbols do not.
    static const QRegularExpression dialable(QStringLiteral("^[+]?[0-9*#]{1,32}$"));
    return dialable.match(number).hasMatch();
}

} // namespace

GatewayConsole::GatewayConsole(VoiceGateway& gateway, OfficeCalls* calls, QObject* parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_calls(calls)
{
    // Each mode keeps a pointer to its gateway setter, so that start and the timeout handler can
    // switch any of the three modes through one code path.
    m_stall.set = &VoiceGateway::setStalled;
    m_refuse.set = &VoiceGateway::setRefusing;
    m_silence.set = &VoiceGateway::setSilent;
    for (Mode* mode : {&m_stall, &m_refuse, &m_silence}) {
        // The timer is single-shot, so a mode ends once when its length runs out. Calling start on
        // a timer that is already running restarts it, which gives a repeated command its new
        // length.
        mode->timer.setSingleShot(true);
        // The end of a mode needs only the gateway and its setter.
        connect(&mode->timer, &QTimer::timeout, this,
            [gateway = &m_gateway, set = mode->set]() { (gateway->*set)(false); });
    }
}

GatewayConsole::~GatewayConsole() = default;

QString GatewayConsole::usage()
{
    return QStringLiteral("Calls: call [NUMBER [NAME]]. Gateway failures: drop | stall SECONDS | refuse "
                          "SECONDS | silent SECONDS | vanish | pause SECONDS");
}

QString GatewayConsole::run(const QString& line)
{
    // simplified trims the line and collapses runs of whitespace, and that includes a trailing
    // '\r'. For example, "  stall   5 \r" becomes ["stall", "5"]. A blank line yields no words and
    // an empty answer, and readLine prints nothing for an empty answer.
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    const QString command = words.first();
    // "call" is only taken when office calls were given. Without them it falls through the checks
    // below and the answer is the usage text.
    if (command == QLatin1String("call") && m_calls)
        return ringApp(words.mid(1));
    // drop and vanish take no argument. "drop 5" is not recognised and gets the usage text.
    if (command == QLatin1String("drop") && words.size() == 1) {
        m_gateway.dropConnections();
        return QStringLiteral("gateway: connections dropped");
    }
    if (command == QLatin1String("vanish") && words.size() == 1)
        return QStringLiteral("gateway: the far end of %1 call(s) vanished").arg(m_gateway.vanishFarEnds());
    // The timed commands need exactly one argument. "stall" on its own, or "stall 5 6", gets the
    // usage text.
    if (words.size() == 2) {
        if (command == QLatin1String("stall"))
            return start(m_stall, QStringLiteral("stalling new connections"), words.at(1));
        if (command == QLatin1String("refuse"))
            return start(m_refuse, QStringLiteral("refusing new connections"), words.at(1));
        if (command == QLatin1String("silent"))
            return start(m_silence, QStringLiteral("silent"), words.at(1));
        if (command == QLatin1String("pause"))
            return pauseFarEnds(words.at(1));
    }
    return usage();
}

QString GatewayConsole::ringApp(const QStringList& words)
{
    // With nothing after "call", the default caller is used. With only a number, the name becomes
    // the empty join of no words.
    QString number = defaultCallerNumber;
    QString name = defaultCallerName;
    if (!words.isEmpty()) {
        number = words.first();
        name = words.mid(1).join(u' ');
    }
    // The number is checked before any call is rung, and that includes the default number.
    if (!isDialable(number))
        return QStringLiteral("gateway: call takes a number of digits, *, # and a leading +");
    const std::optional<QString> ringing = m_calls->ringApp(name, number);
    // When no call is rung, the optional is empty; otherwise it holds the office call's id, which
    // is shown in the reply.
    if (!ringing)
        return QStringLiteral("gateway: no app to call (none is logged in, or it is on a call already)");
    // A named caller shows as "NAME (NUMBER)". An empty name shows the number alone.
    const QString who = name.isEmpty() ? number : name + QStringLiteral(" (") + number + u')';
    return QStringLiteral("gateway: %1 calls the app (office call %2)").arg(who, *ringing);
}

void GatewayConsole::followCalls(Printer print)
{
    // Each call to followCalls adds new connections, so calling it twice prints every event twice.
    // The printer is copied into each handler.
    connect(&m_gateway, &VoiceGateway::callInvited, this,
        [print](const QString& callId, bool toApp, const QString& name, const QString& number) {
            // When the app dials out, the number is where the call goes, and no name is printed.
            if (!toApp) {
                print(QStringLiteral("call %1: INVITE from the app to %2").arg(shortId(callId), number));
                return;
            }
            const QString who = name.isEmpty() ? number : name + u' ' + number;
            print(QStringLiteral("call %1: INVITE to the app from %2").arg(shortId(callId), who));
        });
    connect(&m_gateway, &VoiceGateway::callTalking, this,
        [print](const QString& callId) { print(QStringLiteral("call %1: answered").arg(shortId(callId))); });
    connect(&m_gateway, &VoiceGateway::callEnded, this,
        [print](const QString& callId) { print(QStringLiteral("call %1: ended").arg(shortId(callId))); });
}

QString GatewayConsole::start(Mode& mode, const QString& name, const QString& seconds)
{
    const std::optional<int> length = secondsOf(seconds);
    // A bad length is refused before the setter runs, so a mode that is already running keeps its
    // old countdown.
    if (!length)
        return secondsRange();
    (m_gateway.*mode.set)(true);
    // Seconds become milliseconds for the timer. The longest length, 3600 s, becomes 3,600,000 ms,
    // which fits in an int. For example, "stall 30" switches stalling on and answers "gateway:
    // stalling new connections for 30 s".
    mode.timer.start(*length * 1000);
    return QStringLiteral("gateway: %1 for %2 s").arg(name).arg(*length);
}

QString GatewayConsole::pauseFarEnds(const QString& seconds)
{
    const std::optional<int> length = secondsOf(seconds);
    if (!length)
        return secondsRange();
    // This command keeps no timer of its own. The length goes to the gateway in milliseconds, and
    // the gateway's return value is the count of calls shown in the answer.
    return QStringLiteral("gateway: the far end of %1 call(s) pauses its media for %2 s")
        .arg(m_gateway.pauseFarEnds(*length * 1000))
        .arg(*length);
}

void GatewayConsole::readStandardInput()
{
    // Replacing m_input destroys any notifier made by an earlier call, so only one notifier
    // watches standard input.
    m_input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(m_input.get(), &QSocketNotifier::activated, this, [this]() { readLine(); });
}

void GatewayConsole::readLine()
{
    char buffer[256];
    // Each activation reads at most 256 bytes of whatever is waiting on standard input.
    const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    // read returns 0 at end of file and -1 on error. Either way the notifier is disabled, so it
    // stops being activated.
    if (length <= 0) {
        // Standard input closed (or is not a terminal that stays open): no more commands.
        m_input->setEnabled(false);
        return;
    }
    QTextStream out(stdout);
    // The explicit length is needed because read leaves no terminating zero. SkipEmptyParts drops
    // blank lines and the empty piece after a final newline.
    for (const QString& line : QString::fromLocal8Bit(buffer, length).split(u'\n', Qt::SkipEmptyParts)) {
        const QString answer = run(line);
        if (!answer.isEmpty())
            out << answer << "\n";
    }
    // The stream on stdout is flushed once, after every line in the chunk has been answered, so
    // the answers appear at once.
    out.flush();
}
