// The memory and file token stores.
#include "KitPrinters.h"

#include "kit/FileTokenStore.h"
#include "kit/MemoryTokenStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using kit::LinkedDevice;

namespace {

// The modes of the files synced to the disk while `syncedModes` records: the store syncs the link's
// temporary file once it is written, before it takes the link's place.
struct SyncedModes {
    std::mutex mutex;
    bool recording = false;
    std::vector<mode_t> modes;
};

SyncedModes& syncedModes()
{
    static SyncedModes modes;
    return modes;
}

} // namespace

// Every fsync of this test program passes through here on its way to the C library's.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto next = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    SyncedModes& synced = syncedModes();
    {
        const std::lock_guard lock(synced.mutex);
        struct stat info { };
        if (synced.recording && ::fstat(fd, &info) == 0)
            synced.modes.push_back(info.st_mode & 0777);
    }
    return next(fd);
}

namespace {

const LinkedDevice link {"https://pbx.example.com", "dev-1", "r1"};

TEST(MemoryTokenStore, KeepsOneLink)
{
    kit::MemoryTokenStore store(link);
    EXPECT_EQ(store.load(), link);
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    store.clear();
    const LinkedDevice other {"https://pbx.example.com", "dev-1", "r2"};
    store.save(other);
    EXPECT_EQ(store.load(), other);
}

class FileTokenStoreTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString file = root.filePath("config/Corvane/link.json");
};

TEST_F(FileTokenStoreTest, SaveCreatesTheFolderAndAnOwnerOnlyFile)
{
    // Even with a umask that lets everyone read new files.
    const mode_t previous = ::umask(0);
    kit::FileTokenStore store(file);
    EXPECT_EQ(store.load(), std::nullopt);
    store.save(link);
    const LinkedDevice second {"https://pbx.example.com", "dev-1", "r2"};
    store.save(second);
    ::umask(previous);

    EXPECT_EQ(store.load(), second);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Nothing is left beside it.
    EXPECT_EQ(QDir(root.filePath("config/Corvane")).entryList(QDir::Files | QDir::Hidden),
        QStringList {"link.json"});
}

TEST_F(FileTokenStoreTest, TheLinkIsNeverReadableByOthersNotEvenWhileItIsWritten)
{
    const mode_t previous = ::umask(0);
    {
        const std::lock_guard lock(syncedModes().mutex);
        syncedModes().recording = true;
        syncedModes().modes.clear();
    }
    kit::FileTokenStore(file).save(link);
    ::umask(previous);
    const std::lock_guard lock(syncedModes().mutex);
    syncedModes().recording = false;
    EXPECT_EQ(syncedModes().modes, std::vector<mode_t> {0600});
}

TEST_F(FileTokenStoreTest, ClearRemovesTheFileAndSucceedsWithoutOne)
{
    kit::FileTokenStore store(file);
    EXPECT_NO_THROW(store.clear());
    store.save(link);
    store.clear();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(store.load(), std::nullopt);
}

TEST_F(FileTokenStoreTest, UnreadableFileLoadsAsNone)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"({"server":"https://h","refreshToken":"r"})");
    out.close();
    EXPECT_EQ(kit::FileTokenStore(file).load(), std::nullopt);
}

TEST_F(FileTokenStoreTest, FailedSaveThrowsAndLeavesNothingBehind)
{
    // The target is a folder: the final rename fails.
    QDir().mkpath(file);
    kit::FileTokenStore store(file);
    EXPECT_THROW(store.save(link), std::exception);
    EXPECT_EQ(QDir(root.filePath("config/Corvane")).entryList(QDir::Files | QDir::Hidden), QStringList {});
}

} // namespace
