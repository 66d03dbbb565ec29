#include "ProcessUsage.h"

#include <QDir>
#include <QFile>
#include <QTest>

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

} // namespace halyard::test
