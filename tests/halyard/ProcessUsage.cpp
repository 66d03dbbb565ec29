#include "ProcessUsage.h"

#include <Halyard/gst/PipelineWorker.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <glib.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>

namespace halyard::test {

qsizetype entriesOf(const char* path)
{
    return QDir(QString::fromLatin1(path))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
        .size();
}

ProcessUsage ProcessUsage::now()
{
    // A pipeline still stopping holds its threads and sockets until it has. Its threads then go back to
    // GLib's pool, each when it next runs (late, on a busy machine), and the pool lets its idle ones go:
    // the count is read once it has not fallen for a second (5 s at most).
    EXPECT_TRUE(PipelineWorker::finishAll(std::chrono::seconds(10)));
    QElapsedTimer settling;
    settling.start();
    qsizetype threads = entriesOf("/proc/self/task");
    for (int steady = 0; steady < 4 && settling.elapsed() < 5000;) {
        g_thread_pool_stop_unused_threads();
        QTest::qWait(250);
        const qsizetype now = entriesOf("/proc/self/task");
        steady = now < threads ? 0 : steady + 1;
        threads = std::min(threads, now);
    }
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
