#include "Corvane/ui/MinutesSeconds.h"

#include <cmath>

namespace corvane::ui {

QString formatMinutesSeconds(double seconds)
{
    // About 285 million years: far beyond any time a screen shows, and safe to convert.
    constexpr double longest = 9e15;
    const double nearest = std::round(seconds);
    const qint64 whole = nearest >= 1 ? qint64(std::min(nearest, longest)) : 0;
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace corvane::ui
