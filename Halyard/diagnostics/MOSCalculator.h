#pragma once

#include <Halyard/diagnostics/CallQuality.h>

namespace halyard {

// The mean opinion score (1 to 5) of one sample of a call's audio statistics, by a simplified
// E-model: delay and loss impairments taken off the best transmission rating.
class MOSCalculator {
public:
    MOSCalculator() = delete;

    // NaN when jitter or round-trip time is not finite, or when the counts give no finite score
    // (a negative loss count); 1.0 for a rating below 0; otherwise the score clamped to 1.0 ... 5.0.
    static double calculateMOS(int packetsReceived, int packetsLost, double jitterMs, double rttMs);
    // The grade of a score; `unknown` for NaN or infinity.
    static CallQuality quality(double mos);
};

} // namespace halyard
