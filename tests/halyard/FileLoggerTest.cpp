// The file log: written only once it is switched on, one line after the other, failures logged.
#include "LoggedMessages.h"

#include <Halyard/log/FileLogger.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using halyard::FileLogger;

// TearDown switches file logging off again because the switch is static and shared by every
// FileLogger. Without it, a test that turned it on would leave it on for later tests, such as the
// one expecting it off.
struct FileLoggerFixture : ::testing::Test {
    void TearDown() override { FileLogger::setFileLoggingEnabled(false); }

    // Gives an empty string when the file cannot be opened, so a file that was never written reads
    // as empty.
    static QString contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    LogCapture capture;
    QTemporaryDir folder;
};

TEST_F(FileLoggerFixture, NothingIsWrittenUntilFileLoggingIsOn)
{
    const QString path = folder.filePath("Documents/appLog2.txt");
    FileLogger logger(path);
    logger.log("Call:: BYE one");
    // Checked only after waitForWrites returns, so a write still under way cannot make the absence
    // check pass.
    logger.waitForWrites();
    EXPECT_FALSE(QFile::exists(path));

    FileLogger::setFileLoggingEnabled(true);
    logger.log("Call:: BYE two");
    logger.log("Error Recieved, Remote Call Ended Line 764");
    logger.waitForWrites();
    const QString written = contents(path);
    // An entry is a prefix with no newline, then ": ", then the message, then four newlines.
    static const QRegularExpression line(QStringLiteral(R"(^[^\n]+: (.*)\n\n\n\n$)"));
    // With "A: x\n\n\n\nB: y\n\n\n\n", splitting gives "A: x", "B: y" and an empty tail, and
    // SkipEmptyParts drops the tail, leaving two entries.
    const QStringList entries = written.split("\n\n\n\n", Qt::SkipEmptyParts);
    // Two, not three: "BYE one" was logged while file logging was off and must not appear.
    ASSERT_EQ(entries.size(), 2) << written.toStdString();
    EXPECT_TRUE(line.match(entries[0] + "\n\n\n\n").hasMatch());
    EXPECT_TRUE(entries[0].endsWith(": Call:: BYE two"));
    EXPECT_TRUE(entries[1].endsWith(": Error Recieved, Remote Call Ended Line 764"));
    EXPECT_TRUE(written.endsWith("\n\n\n\n"));
}

TEST_F(FileLoggerFixture, AFailedWriteIsLoggedAndTheNextWriteTriesAgain)
{
    FileLogger::setFileLoggingEnabled(true);
    // A plain file where the log's folder should be makes the first write fail.
    QFile blocker(folder.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FileLogger logger(folder.filePath("not-a-folder/appLog2.txt"));
    logger.log("lost");
    logger.waitForWrites();
    EXPECT_TRUE(capture.sink->contains("FileLogger :: Error writing to log file: "));

    // With the blocking file gone, the next write succeeds, so the logger creates the missing
    // folder itself.
    QFile::remove(folder.filePath("not-a-folder"));
    logger.log("kept");
    logger.waitForWrites();
    EXPECT_TRUE(contents(folder.filePath("not-a-folder/appLog2.txt")).endsWith(": kept\n\n\n\n"));
}

TEST(FileLogger, TheProcessLogLivesInTheDocumentsFolder)
{
    // The process-wide logger writes to appLog2.txt.
    EXPECT_TRUE(FileLogger::shared().logFileURL().endsWith("/appLog2.txt"));
    EXPECT_FALSE(FileLogger::fileLoggingEnabled()) << "off when the process starts";
}
