#include "FirstCallStall.h"

#include "EngineCall.h"
#include "EventLoop.h"
#include "StallMeter.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>

using halyard::GstEngineOptions;

namespace {

// The idle time between the engine's start and the first call: an app links and registers first.
constexpr int kIdleBeforeFirstCallMs = 3000;
constexpr int kTickMs = 2;
const QString kLinePrefix = QStringLiteral("first-call-stall ");

GstEngineOptions benchOptions(GstEngineOptions::AudioInput input)
{
    // The app's own echo cancelling and jitter buffer, on 127.0.0.1.
    return loopbackOptions(input);
}

std::optional<double> callStall()
{
    StallMeter meter(kTickMs);
    std::optional<EngineCall> call = EngineCall::place(benchOptions(GstEngineOptions::AudioInput::TestTone),
        benchOptions(GstEngineOptions::AudioInput::Silence));
    if (!call)
        return std::nullopt;
    // Sound flows both ways for a moment: the last pieces are linked as the first packets arrive.
    runFor(500);
    // How late a tick came, at the most: how long the main thread was kept from its event loop.
    const double longest = std::max(0.0, meter.longestGapMs() - kTickMs);
    call->close();
    runFor(200);
    return longest;
}

} // namespace

std::optional<FirstCallStall> measureFirstCallStall()
{
    // The engine starts as the app's does: its factory is made as the phone is, long before a call.
    const auto engine = std::make_shared<halyard::GstPeerConnectionFactory>(
        benchOptions(GstEngineOptions::AudioInput::Silence));
    runFor(kIdleBeforeFirstCallMs);
    const std::optional<double> first = callStall();
    const std::optional<double> later = first ? callStall() : std::nullopt;
    if (!later)
        return std::nullopt;
    return FirstCallStall {*first, *later};
}

QString firstCallStallLine(const FirstCallStall& stall)
{
    return kLinePrefix + QStringLiteral("%1 %2").arg(stall.firstMs, 0, 'f', 2).arg(stall.laterMs, 0, 'f', 2);
}

QList<FirstCallStall> firstCallStallsInFreshProcesses(int runs, const QString& childOption)
{
    QList<FirstCallStall> stalls;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {childOption});
        if (!child.waitForFinished(60000))
            continue;
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (!line.startsWith(kLinePrefix))
                continue;
            const QStringList values = line.mid(kLinePrefix.size()).split(QLatin1Char(' '));
            if (values.size() == 2)
                stalls.append({values.at(0).toDouble(), values.at(1).toDouble()});
        }
    }
    return stalls;
}
