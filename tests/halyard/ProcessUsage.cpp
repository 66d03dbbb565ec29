#include "ProcessUsage.h"

#include <Halyard/gst/PipelineWorker.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <glib.h>
#include <malloc.h>
#include <unistd.h>

namespace halyard::test {

qsizetype entriesOf(const char* path)
{
    return QDir(QString::fromLatin1(path))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
        .size();
}

ProcessUsage ProcessUsage::now()
{
    // A pipeline still stopping holds its threads and sockets until it has.
    EXPECT_TRUE(PipelineWorker::finishAll(std::chrono::seconds(10)));
    g_thread_pool_stop_unused_threads();
    QTest::qWait(200);
    malloc_trim(0);
    ProcessUsage usage {entriesOf("/proc/self/task"), entriesOf("/proc/self/fd"), 0};
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly))
        usage.residentMb
            = statm.readAll().split(' ').value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
    return usage;
}

void expectNoGrowth(const ProcessUsage& before, const ProcessUsage& after, double slackMb)
{
    EXPECT_LE(after.threads, before.threads + 4) << before.threads << " -> " << after.threads;
    EXPECT_LE(after.descriptors, before.descriptors + 2) << before.descriptors << " -> " << after.descriptors;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LE(after.residentMb, before.residentMb + slackMb)
        << before.residentMb << " MB -> " << after.residentMb << " MB";
#else
    (void)slackMb;
#endif
}

} // namespace halyard::test
