#include <Halyard/diagnostics/MOSCalculator.h>

#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>

#include <algorithm>
#include <cmath>

namespace halyard {

double MOSCalculator::calculateMOS(int packetsReceived, int packetsLost, double jitterMs, double rttMs)
{
    Logger& log = Logger::shared();
    if (log.passes(LogLevel::info))
        log.info(QStringLiteral("Calculating_MOS... %1, %2, %3, %4")
                     .arg(decimalText(jitterMs), decimalText(rttMs))
                     .arg(packetsReceived)
                     .arg(packetsLost));
    if (!std::isfinite(jitterMs) || !std::isfinite(rttMs))
        return std::nan("");

    // Two counts near the integer range's end add up past it.
    const qint64 total = qint64(packetsReceived) + qint64(packetsLost);
    const double effectiveDelay = jitterMs + 0.5 * rttMs;
    double delayImpairment = 0.024 * effectiveDelay;
    if (effectiveDelay > 177.3)
        delayImpairment += 0.11 * (effectiveDelay - 177.3);
    const double lossImpairment
        = total == 0 ? 0.0 : 20.0 * std::log(1.0 + 100.0 * double(packetsLost) / double(total));

    const double r = 93.2 - delayImpairment - lossImpairment;
    // The score's cubic turns up again below R = 0 (a delay of about 0.84 s and more would grade
    // "excellent"); every rating under 0 is the worst score.
    if (r < 0.0)
        return 1.0;
    const double mos = 1.0 + 0.035 * r + 0.000007 * r * (r - 60.0) * (100.0 - r);
    if (!std::isfinite(mos))
        return std::nan("");
    return std::clamp(mos, 1.0, 5.0);
}

CallQuality MOSCalculator::quality(double mos)
{
    if (!std::isfinite(mos))
        return CallQuality::unknown;
    if (mos > 4.2)
        return CallQuality::excellent;
    if (mos >= 4.1)
        return CallQuality::good;
    if (mos >= 3.7)
        return CallQuality::fair;
    if (mos >= 3.1)
        return CallQuality::poor;
    return CallQuality::bad;
}

} // namespace halyard
