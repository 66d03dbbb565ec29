/*
 * Reads what this process uses, through getrusage and the files under /proc/self. Each call reads
 * afresh and keeps no state. A /proc file that cannot be opened or parsed gives 0.
 */
#include "ProcessProbe.h"

#include <QDir>
#include <QFile>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace process {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // A time of tv_sec 2 and tv_usec 500000 gives 2.5 s.
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int threadCount()
{
    // /proc/self/task holds one directory per thread of the process.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QMap<QString, int> threadNames()
{
    QMap<QString, int> names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // A thread that ended since the listing has no name left to read.
        if (comm.open(QIODevice::ReadOnly))
            ++names[QString::fromUtf8(comm.readAll().trimmed())];
    }
    return names;
}

double residentMegabytes()
{
    // What the allocator keeps free for reuse is not held by the calls.
    malloc_trim(0);
    return residentMegabytesAsIs();
}

double residentMegabytesAsIs()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident size in pages. For example, 25600 pages of 4096
    // bytes give 100 MB.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    const double pages = fields.value(1).toDouble();
    return pages * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = "VmHWM:";
    for (const QByteArray& line : status.readAll().split('\n')) {
        // In kB.
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // If the file cannot be opened, nothing happens and the peak is not reset.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace process
