#pragma once

#include <Halyard/diagnostics/CallReportInterval.h>
#include <Halyard/diagnostics/ParsedStats.h>

#include <QDateTime>
#include <QList>

#include <optional>

namespace halyard {

// The per-sample values of the open interval, in the order they were taken: audio levels (0 to 1),
// inbound jitter (milliseconds), round-trip times (seconds) and bitrates (bits per second).
struct IntervalSamples {
    struct Directions {
        QList<double> outbound = {};
        QList<double> inbound = {};
    };
    Directions audioLevels = {};
    QList<double> jitters = {};
    QList<double> rtts = {};
    Directions bitrates = {};
};

// The mean of `samples` to four decimal places, halves away from zero; none without samples.
std::optional<double> reportAverage(const QList<double>& samples);

// The interval from `start` to `end`, filled from the sample that closed it and the interval's
// samples. Cannot fail.
CallReportInterval buildCallReportInterval(
    const QDateTime& start, const QDateTime& end, const ParsedStats& parsed, const IntervalSamples& samples);

} // namespace halyard
