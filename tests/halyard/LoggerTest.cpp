#include "LogCapture.h"

#include <Halyard/log/Logger.h>

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

using halyard::Logger;
using halyard::LogLevel;

namespace {
struct Operation {
    LogLevel level;
    void (Logger::*log)(const QString&);
    QString glyph;
};

const Operation kOperations[] = {
    {LogLevel::info, &Logger::info, QStringLiteral("🔵")},
    {LogLevel::error, &Logger::error, QStringLiteral("🚫")},
    {LogLevel::warning, &Logger::warning, QStringLiteral("🔔")},
    {LogLevel::success, &Logger::success, QStringLiteral("✅")},
    {LogLevel::verto, &Logger::verto, QStringLiteral("🔔")},
    {LogLevel::stats, &Logger::stats, QStringLiteral("📊")},
};

void logWithEveryOperation()
{
    for (const Operation& operation : kOperations)
        (Logger::shared().*operation.log)(QStringLiteral("Test:: message"));
}
} // namespace

TEST(Logger, LevelNoneCallsNoSink)
{
    LogCapture capture(LogLevel::none);
    logWithEveryOperation();
    EXPECT_TRUE(capture.sink->entries().empty());
}

TEST(Logger, LevelAllPassesEveryOperationWithItsOwnLevelAndGlyph)
{
    LogCapture capture(LogLevel::all);
    logWithEveryOperation();
    const auto entries = capture.sink->entries();
    ASSERT_EQ(entries.size(), std::size(kOperations));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].first, kOperations[i].level);
        EXPECT_TRUE(entries[i].second.endsWith(kOperations[i].glyph + QStringLiteral(" Test:: message\n")))
            << entries[i].second.toStdString();
    }
}

TEST(Logger, EachLevelLetsOnlyItsOwnKindThrough)
{
    for (const Operation& only : kOperations) {
        LogCapture capture(only.level);
        logWithEveryOperation();
        const auto entries = capture.sink->entries();
        ASSERT_EQ(entries.size(), 1u) << static_cast<int>(only.level);
        EXPECT_EQ(entries[0].first, only.level);
    }
}

TEST(Logger, LineIsPrefixTimestampGlyphSpaceMessageAndOneLineFeed)
{
    LogCapture capture;
    Logger::shared().success(QStringLiteral("Call:: answered"));
    Logger::shared().info(QString());
    const QStringList lines = capture.sink->lines();
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression format(
        QStringLiteral("^TxClient\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}✅ Call:: answered\\n$"));
    EXPECT_TRUE(format.match(lines[0]).hasMatch()) << lines[0].toStdString();
    // An empty message still gives a line: prefix, time, glyph, one space and the line feed.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^TxClient[-0-9 :.]{23}🔵 \\n$")).match(lines[1]).hasMatch());
}

TEST(Logger, NoSinkDropsTheLine)
{
    LogCapture capture;
    Logger::shared().setCustomLogger(nullptr);
    Logger::shared().error(QStringLiteral("dropped"));
    EXPECT_TRUE(capture.sink->entries().empty());
}

TEST(Logger, LogsFromSeveralThreadsWhileTheSinkIsReplaced)
{
    LogCapture capture;
    const auto other = std::make_shared<RecordingSink>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([]() {
            for (int i = 0; i < 200; ++i)
                Logger::shared().info(QStringLiteral("Thread:: line"));
        });
    }
    for (int i = 0; i < 50; ++i)
        Logger::shared().setCustomLogger(i % 2 ? capture.sink : other);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(capture.sink->entries().size() + other->entries().size(), 800u);
}

TEST(LogLevel, FromRawValue)
{
    EXPECT_EQ(halyard::logLevelFromRaw(5), LogLevel::verto);
    EXPECT_EQ(halyard::logLevelFromRaw(0), LogLevel::none);
    EXPECT_EQ(halyard::logLevelFromRaw(7), LogLevel::all);
    EXPECT_FALSE(halyard::logLevelFromRaw(8));
    EXPECT_FALSE(halyard::logLevelFromRaw(-1));
}
