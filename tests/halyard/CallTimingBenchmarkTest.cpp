/*
 * Tests CallTimingBenchmark on a clock the test controls. start opens a run, mark logs each named
 * stamp in milliseconds since the start, and end logs a boxed table of the stamps and the total,
 * then closes the run. Times drop their fraction, so 42.7 reads 42. A step is taken from the raw
 * times: 293.1 minus 42.7 shows as +250. Marks outside a run, a second end and anything after
 * reset log nothing.
 */
#include "LoggedMessages.h"

#include <Halyard/diagnostics/CallTimingBenchmark.h>

#include <gtest/gtest.h>

#include <memory>

using halyard::CallTimingBenchmark;

namespace {

// A benchmark on a clock the test sets (seconds), with its info lines captured.
struct TimedBenchmark {
    // The lambda holds its own copy of the shared pointer, so at() moves the time the benchmark
    // reads. clock is declared before benchmark, so it is set up first.
    TimedBenchmark()
        : clock(std::make_shared<double>(0.0))
        , benchmark([clock = clock]() { return *clock; })
    {
    }
    // The test speaks in milliseconds, but the clock holds seconds.
    void at(double millisecondsSinceStart) { *clock = millisecondsSinceStart / 1000.0; }
    QStringList messages() const { return loggedMessages(*capture.sink, halyard::LogLevel::info); }

    // Declared first, so info lines are captured from the benchmark's construction on.
    LogCapture capture {halyard::LogLevel::info};
    std::shared_ptr<double> clock;
    CallTimingBenchmark benchmark;
};

// Frame lines of the logged box, with 58 fill characters between the corners.
const QString kTop = "╔" + QString(58, u'═') + "╗";
const QString kMiddle = "╠" + QString(58, u'═') + "╣";
const QString kBottom = "╚" + QString(58, u'═') + "╝";

TEST(CallTimingBenchmark, EndLogsTheBoxedTableOfTheRun)
{
    TimedBenchmark timed;
    timed.benchmark.start(true);
    timed.benchmark.mark("answer_sdp_received");
    timed.at(42.7);
    timed.benchmark.mark("remote_description_set");
    timed.at(293.1);
    timed.benchmark.mark("ice_state_checking");
    timed.at(12345.9);
    timed.benchmark.mark("peer_state_connected");
    timed.at(12400.2);
    timed.benchmark.end();

    const QStringList table {"", kTop, "║       OUTBOUND CALL CONNECTION BENCHMARK RESULTS          ║",
        kMiddle, "║  answer_sdp_received                 0ms               ║",
        "║  remote_description_set              42ms   (+42ms)    ║",
        "║  ice_state_checking                  293ms  (+250ms)   ║",
        "║  peer_state_connected                12345m (+12052ms) ║", kMiddle,
        "║  TOTAL CONNECTION TIME: 12400m ║", kBottom};
    // Each mark logs its own line, and end logs the whole table as one message that starts with an
    // empty line.
    const QStringList expected {"CallTimingBenchmark:: Started OUTBOUND call benchmarking",
        "CallTimingBenchmark:: Marked 'answer_sdp_received' at 0ms",
        "CallTimingBenchmark:: Marked 'remote_description_set' at 42ms",
        "CallTimingBenchmark:: Marked 'ice_state_checking' at 293ms",
        "CallTimingBenchmark:: Marked 'peer_state_connected' at 12345ms",
        "CallTimingBenchmark:: " + table.join('\n')};
    EXPECT_EQ(timed.messages(), expected);
    EXPECT_FALSE(timed.benchmark.isActive());
}

// An inbound run with no marks shows its header, two middle rules side by side and a total of 7ms.
TEST(CallTimingBenchmark, AnInboundRunWithoutStampsHasTheFrameAndTheTotalOnly)
{
    TimedBenchmark timed;
    timed.benchmark.start(false);
    timed.at(7);
    timed.benchmark.end();
    timed.benchmark.end();

    const QStringList table {"", kTop, "║       INBOUND CALL CONNECTION BENCHMARK RESULTS          ║",
        kMiddle, kMiddle, "║  TOTAL CONNECTION TIME: 7ms    ║", kBottom};
    EXPECT_EQ(timed.messages(),
        (QStringList {"CallTimingBenchmark:: Started INBOUND call benchmarking",
            "CallTimingBenchmark:: " + table.join('\n')}))
        << "the second end does nothing";
}

// Before start nothing logs. The first candidate counts at 10 ms, and the call at 20 ms is
// ignored. A repeated name logs each time, but the table lists it once with its later time. Its
// step, +20, is counted from first_ice_candidate at 10 ms.
TEST(CallTimingBenchmark, MarksCountOnlyDuringARunAndTheFirstCandidateOncePerRun)
{
    TimedBenchmark timed;
    timed.benchmark.mark("ice_state_checking");
    timed.benchmark.markFirstCandidate();
    EXPECT_TRUE(timed.messages().isEmpty()) << "nothing before a start";

    timed.benchmark.start(false);
    timed.at(10);
    timed.benchmark.markFirstCandidate();
    timed.at(20);
    timed.benchmark.markFirstCandidate();
    timed.benchmark.mark("ice_gathering_gathering");
    timed.at(30);
    timed.benchmark.mark("ice_gathering_gathering");
    timed.benchmark.end();
    timed.benchmark.mark("ice_state_connected");

    const QStringList messages = timed.messages();
    EXPECT_EQ(messages.mid(1, 3),
        (QStringList {"CallTimingBenchmark:: Marked 'first_ice_candidate' at 10ms",
            "CallTimingBenchmark:: Marked 'ice_gathering_gathering' at 20ms",
            "CallTimingBenchmark:: Marked 'ice_gathering_gathering' at 30ms"}));
    // Five messages: the start, three marks and the table. The mark after end adds none.
    ASSERT_EQ(messages.size(), 5) << "nothing after the end";
    EXPECT_TRUE(messages[4].contains("║  ice_gathering_gathering             30ms   (+20ms)    ║"))
        << "listed once, with its later time";

    // A new run re-arms the first candidate and restarts the clock.
    timed.benchmark.start(true);
    timed.at(40);
    timed.benchmark.markFirstCandidate();
    // The new start reads the clock at 30 ms, so a candidate at 40 ms logs 10ms.
    EXPECT_EQ(timed.messages().last(), "CallTimingBenchmark:: Marked 'first_ice_candidate' at 10ms");
}

// reset closes the run and logs a single line, with no table. The end and the mark after it add
// nothing, which leaves three messages: start, mark and reset.
TEST(CallTimingBenchmark, ResetEndsTheRunWithoutATable)
{
    TimedBenchmark timed;
    timed.benchmark.start(true);
    timed.benchmark.mark("answer_sdp_received");
    timed.benchmark.reset();
    EXPECT_FALSE(timed.benchmark.isActive());
    timed.benchmark.end();
    timed.benchmark.mark("peer_state_connected");
    EXPECT_EQ(timed.messages().last(), "CallTimingBenchmark:: Reset benchmark state");
    EXPECT_EQ(timed.messages().size(), 3);
}

} // namespace
