// A call's captured log lines: filtered by level, bounded, readable after capture stops.
#include "LoggedMessages.h"
#include "ManualTimerFactory.h"
#include "ReportPrinters.h"

#include <Halyard/diagnostics/ZuzidaLogCollector.h>

#include <gtest/gtest.h>

using halyard::LogCollectorConfig;
using halyard::ZuzidaLogCollector;

namespace {

// Tests a collector that keeps log lines only while capturing, filters them by a minimum level,
// caps how many it holds and lets them be read, drained or pruned. Each test builds a collector
// from a config of enabled flag, minimum level and entry bound, calls start before logging, then
// checks entries, drain or count. levelsAndMessages flattens entries to "level message" strings so
// a whole list compares in one assertion. Lines logged before start or after stop are dropped, but
// what was captured stays readable until the next start or clear. The LogCapture holds the
// collector's own start and stop messages, read back through loggedMessages.
QStringList levelsAndMessages(const QList<halyard::LogEntry>& entries)
{
    QStringList lines;
    for (const halyard::LogEntry& entry : entries)
        lines.append(entry.level + " " + entry.message);
    return lines;
}

// One input line for the filter test; force set to true marks a line the table expects to be kept
// whatever its level.
struct Logged {
    QString level;
    QString message;
    bool force = false;
};

} // namespace

TEST(ZuzidaLogCollector, KeepsWhatReachesTheConfiguredLevelOrIsForced)
{
    LogCapture capture;
    // The expected lists show levels stored lower-case: "INFO" comes back as "info" and "TRACE" as
    // "trace".
    const QList<Logged> lines {
        {"debug", "d"},
        {"info", "i"},
        {"INFO", "upper-case info"},
        {"warn", "w"},
        {"error", "e"},
        {"trace", "unknown level"},
        {"TRACE", "unknown level, forced", true},
        {"info", "info, forced", true},
    };
    struct Case {
        QString level;
        QStringList kept;
    };
    // Worked cases: at "warn", debug and info are dropped and the unknown "trace" goes too unless
    // forced; "ERROR" shows the configured level is matched regardless of case; "debug" keeps
    // every line, unknown level included; the unrecognised "verbose" also keeps every line.
    const Case cases[] = {
        {"warn", {"warn w", "error e", "trace unknown level, forced", "info info, forced"}},
        {"ERROR", {"error e", "trace unknown level, forced", "info info, forced"}},
        {"debug",
            {"debug d", "info i", "info upper-case info", "warn w", "error e", "trace unknown level",
                "trace unknown level, forced", "info info, forced"}},
        {"verbose",
            {"debug d", "info i", "info upper-case info", "warn w", "error e", "trace unknown level",
                "trace unknown level, forced", "info info, forced"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level.toStdString());
        // Fields in order: enabled, minimum level, most entries kept. Each case gets a fresh
        // collector so no entries carry over.
        ZuzidaLogCollector collector(LogCollectorConfig {true, c.level, 100});
        collector.start();
        for (const Logged& line : lines)
            collector.log(line.level, line.message, std::nullopt, line.force);
        EXPECT_EQ(levelsAndMessages(collector.entries()), c.kept);
    }
}

TEST(ZuzidaLogCollector, EntriesCarryTheTimeAndTheContextAsJsonValues)
{
    LogCapture capture;
    const auto clock = std::make_shared<ManualTimerFactory>();
    // Advancing 1.234 s before logging makes the millisecond part of the stamp read .234, which
    // shows milliseconds are kept.
    clock->advance(1.234);
    ZuzidaLogCollector collector(LogCollectorConfig {true, "debug", 10}, clock);
    collector.start();
    // "Warn" is stored as "warn", and the qint64 0 in the context comes back as the JSON number 0.
    collector.log("Warn", "Remote ICE candidate received",
        QVariantMap {{"sdpMLineIndex", QVariant::fromValue<qint64>(0)}, {"protocol", "udp"}});
    collector.log("info", "Call ended");

    const QList<halyard::LogEntry> entries = collector.entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].timestamp, "2025-01-31T12:00:01.234Z");
    EXPECT_EQ(entries[0].level, "warn");
    EXPECT_EQ(entries[0].message, "Remote ICE candidate received");
    ASSERT_TRUE(entries[0].context);
    EXPECT_EQ(entries[0].context->value("protocol").toJson(), QJsonValue("udp"));
    EXPECT_EQ(entries[0].context->value("sdpMLineIndex").toJson(), QJsonValue(0));
    EXPECT_FALSE(entries[1].context) << "no context stays absent";
}

TEST(ZuzidaLogCollector, KeepsTheNewestEntriesUpToItsBound)
{
    LogCapture capture;
    struct Case {
        int maxEntries;
        QStringList kept;
    };
    // Worked: with a bound of 3 and five lines logged, the oldest two go and 3, 4, 5 stay; a bound
    // of 5 keeps all; 0 and a negative bound keep none.
    const Case cases[] = {{3, {"info 3", "info 4", "info 5"}},
        {5, {"info 1", "info 2", "info 3", "info 4", "info 5"}}, {0, {}}, {-2, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxEntries);
        ZuzidaLogCollector collector(LogCollectorConfig {true, "info", c.maxEntries});
        collector.start();
        for (int n = 1; n <= 5; ++n)
            collector.log("info", QString::number(n));
        EXPECT_EQ(levelsAndMessages(collector.entries()), c.kept);
    }
}

TEST(ZuzidaLogCollector, ReadingDrainingStoppingAndStartingAgain)
{
    LogCapture capture;
    ZuzidaLogCollector collector(LogCollectorConfig {true, "debug", 10});
    // Not capturing until start, so the "before start" line is dropped and the count below is 2,
    // not 3.
    EXPECT_FALSE(collector.isCapturingLogs());
    collector.log("info", "before start");
    collector.start();
    EXPECT_TRUE(collector.isCapturingLogs());
    collector.log("info", "one");
    collector.log("info", "two");
    EXPECT_EQ(collector.entries().size(), 2);
    EXPECT_EQ(collector.count(), 2) << "reading leaves the entries";
    // drain hands back the entries in logged order and empties the collector, unlike entries().
    EXPECT_EQ(levelsAndMessages(collector.drain()), (QStringList {"info one", "info two"}));
    EXPECT_EQ(collector.count(), 0);

    collector.log("info", "three");
    collector.stop();
    collector.log("info", "after stop");
    // "three" was captured before the stop; "after stop" was dropped.
    EXPECT_EQ(levelsAndMessages(collector.entries()), QStringList {"info three"}) << "kept after the stop";
    EXPECT_FALSE(collector.isCapturingLogs());
    collector.start();
    EXPECT_EQ(collector.count(), 0) << "a new start begins empty";
    collector.log("info", "four");
    collector.clear();
    EXPECT_EQ(collector.count(), 0);

    // Two starts give two start messages; the stop message counts what was held at that moment:
    // "three" only.
    const QStringList lines = loggedMessages(*capture.sink);
    EXPECT_EQ(lines.filter("ZuzidaLogCollector: Started capturing logs").size(), 2);
    EXPECT_TRUE(lines.contains("ZuzidaLogCollector: Stopped capturing logs (captured 1 entries)"));
}

// A disabled collector ignores start, drops even forced lines, and still writes a stop message
// reporting 0 entries; the exact list shows start writes nothing here.
TEST(ZuzidaLogCollector, ADisabledCollectorCapturesNothing)
{
    LogCapture capture;
    ZuzidaLogCollector collector(LogCollectorConfig {false, "debug", 10});
    EXPECT_FALSE(collector.isEnabled());
    collector.start();
    EXPECT_FALSE(collector.isCapturingLogs());
    collector.log("error", "dropped");
    collector.log("error", "dropped though forced", std::nullopt, true);
    EXPECT_EQ(collector.count(), 0);
    collector.stop();
    EXPECT_EQ(loggedMessages(*capture.sink),
        QStringList {"ZuzidaLogCollector: Stopped capturing logs (captured 0 entries)"});
}

// removeDelivered takes a copy that was handed out earlier and removes those entries while keeping
// whatever was logged after the copy was taken.
TEST(ZuzidaLogCollector, RemovingDeliveredEntriesKeepsThoseCapturedSince)
{
    LogCapture capture;
    // One clock shared by all cases, so it keeps advancing from case to case.
    auto clock = std::make_shared<ManualTimerFactory>();
    struct Case {
        const char* name;
        int maxEntries;
        QStringList before; // captured before the copy
        QStringList after; // captured after it
        QStringList left;
    };
    // Worked: bound 3, copy a b c, then d evicts a; removing the copy leaves d. Bound 2, copy a b,
    // then c and d evict both; nothing delivered is left to remove, so c d stay.
    const Case cases[] = {
        {"nothing new", 10, {"a", "b"}, {}, {}},
        {"new lines stay", 10, {"a", "b"}, {"c"}, {"info c"}},
        {"the oldest delivered went meanwhile", 3, {"a", "b", "c"}, {"d"}, {"info d"}},
        {"every delivered one went meanwhile", 2, {"a", "b"}, {"c", "d"}, {"info c", "info d"}},
        {"same text captured again", 10, {"a"}, {"a"}, {"info a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZuzidaLogCollector collector(LogCollectorConfig {true, "debug", c.maxEntries}, clock);
        collector.start();
        for (const QString& line : c.before)
            collector.log("info", line);
        const QList<halyard::LogEntry> delivered = collector.entries();
        // Stepping the clock gives lines logged after the copy a later timestamp, so the second
        // "a" differs from the delivered one in its time.
        clock->advance(0.001);
        for (const QString& line : c.after)
            collector.log("info", line);
        collector.removeDelivered(delivered);
        EXPECT_EQ(levelsAndMessages(collector.entries()), c.left);
    }
}
