#include "LoggedMessages.h"

#include <Halyard/diagnostics/MOSCalculator.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using halyard::CallQuality;
using halyard::MOSCalculator;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kMaxCount = std::numeric_limits<int>::max();

TEST(MOSCalculator, ScoresAndGradesSamplesByDelayAndLoss)
{
    struct Case {
        const char* name;
        int received;
        int lost;
        double jitterMs;
        double rttMs;
        double mos; // NaN: no score
        CallQuality quality;
    };
    const Case cases[] = {
        {"no loss, no delay", 100, 0, 0, 0, 4.409285824, CallQuality::excellent},
        {"no packets yet", 0, 0, 0, 0, 4.409285824, CallQuality::excellent},
        {"5% loss, 70 ms delay", 95, 5, 20, 100, 2.874428737, CallQuality::bad},
        {"1 lost of 101", 100, 1, 10, 60, 3.965129252, CallQuality::fair},
        {"delay past the knee", 1000, 0, 50, 400, 3.993521227, CallQuality::fair},
        {"same delay from round trip only", 1000, 0, 0, 500, 3.993521227, CallQuality::fair},
        {"half lost", 50, 50, 10, 10, 1.106465541, CallQuality::bad},
        {"rating below zero is the worst score", 100, 0, 0, 5000, 1.0, CallQuality::bad},
        {"no remote-inbound entry", 100, 0, kInfinity, kInfinity, std::nan(""), CallQuality::unknown},
        {"jitter not a number", 100, 0, std::nan(""), 0, std::nan(""), CallQuality::unknown},
        {"negative loss count", 100, -50, 0, 0, std::nan(""), CallQuality::unknown},
        // Counts whose sum lies past the integer range: the total is taken in 64 bits.
        {"half lost of the largest counts", kMaxCount, kMaxCount, 0, 0, 1.1139802553, CallQuality::bad},
        {"one lost of the largest count", kMaxCount, 1, 10, 60, 4.3899377525, CallQuality::excellent},
    };
    for (const Case& c : cases) {
        const double mos = MOSCalculator::calculateMOS(c.received, c.lost, c.jitterMs, c.rttMs);
        if (std::isnan(c.mos))
            EXPECT_TRUE(std::isnan(mos)) << c.name << ": " << mos;
        else
            EXPECT_NEAR(mos, c.mos, 1e-9) << c.name;
        EXPECT_EQ(MOSCalculator::quality(mos), c.quality) << c.name;
    }
}

TEST(MOSCalculator, GradeBoundariesBelongToTheLowerGradeOnlyAtTheTop)
{
    struct Case {
        double mos;
        CallQuality quality;
    };
    const Case cases[] = {
        {4.5, CallQuality::excellent},
        {4.2000001, CallQuality::excellent},
        {4.2, CallQuality::good},
        {4.1, CallQuality::good},
        {4.0999, CallQuality::fair},
        {3.7, CallQuality::fair},
        {3.1, CallQuality::poor},
        {3.0999, CallQuality::bad},
        {1.0, CallQuality::bad},
        {kInfinity, CallQuality::unknown},
        {std::nan(""), CallQuality::unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MOSCalculator::quality(c.mos), c.quality) << c.mos;
}

TEST(MOSCalculator, LogsItsInputsAndQualityRawValuesAreExact)
{
    LogCapture capture(halyard::LogLevel::info);
    MOSCalculator::calculateMOS(95, 5, 20, 100.5);
    EXPECT_EQ(loggedMessages(*capture.sink), QStringList {"Calculating_MOS... 20.0, 100.5, 95, 5"});

    for (CallQuality quality : {CallQuality::excellent, CallQuality::good, CallQuality::fair,
             CallQuality::poor, CallQuality::bad, CallQuality::unknown})
        EXPECT_EQ(halyard::callQualityFromRawValue(halyard::rawValue(quality)), quality);
    EXPECT_EQ(halyard::rawValue(CallQuality::excellent), "excellent");
    EXPECT_EQ(halyard::callQualityFromRawValue("Excellent"), std::nullopt);
    EXPECT_EQ(halyard::callQualityFromRawValue(""), std::nullopt);
}

} // namespace
