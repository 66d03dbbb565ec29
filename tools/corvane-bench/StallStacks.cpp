/*
 * Takes stacks of the main thread while it is blocked. A timer on the watched thread stamps
 * lastTickMs every kTickMs. A watcher thread wakes every 5 ms, and when the stamp is older than
 * the threshold it opens a Block. It then samples stacks by sending a real-time signal to the
 * watched thread, whose handler runs backtrace. The Watch is shared through shared_ptr by the
 * timer's lambda and the watcher. The destructor stops and joins the watcher, then prints every
 * block.
 */
#include "StallStacks.h"

#include <QDir>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <utility>
#include <vector>

#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kTickMs = 2;
constexpr int kDepth = 64;
// A real-time signal taken for this purpose only; its handler is installed in the constructor.
const int kSignal = SIGRTMIN + 3;

// The one stack being taken: written by the signal handler on the thread it was sent to, then read by
// the watcher, which sends one signal at a time.
void* g_frames[kDepth];
std::atomic<int> g_depth {0};
std::atomic<bool> g_taken {false};

void takeStack(int)
{
    // Runs on the thread the signal was sent to, so the frames are that thread's.
    g_depth = backtrace(g_frames, kDepth);
    g_taken = true;
}

double nowMs()
{
    using namespace std::chrono;
    return double(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count()) / 1000.0;
}

pid_t currentThread()
{
    return pid_t(syscall(SYS_gettid));
}

// The stack of `thread`, of this process; empty when it did not come (the thread ended meanwhile).
std::vector<void*> stackOf(pid_t thread)
{
    // The flag is cleared before the signal is sent, then polled every 100 µs for up to 300 ms.
    g_taken = false;
    syscall(SYS_tgkill, getpid(), thread, kSignal);
    const double asked = nowMs();
    while (!g_taken && nowMs() - asked < 300)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return g_taken ? std::vector<void*>(g_frames, g_frames + g_depth) : std::vector<void*>();
}

void printStack(QTextStream& out, const std::vector<void*>& frames, const QString& indent)
{
    char** names = backtrace_symbols(frames.data(), int(frames.size()));
    // The first two frames are the handler's own.
    for (size_t i = 2; i < frames.size(); ++i)
        out << indent << names[i] << "\n";
    // backtrace_symbols returns a single allocation holding every name, so one free releases them
    // all.
    std::free(names);
}

struct Sample {
    double atMs = 0;
    std::vector<void*> frames;
    // The other threads, by id; the first sample of a block only.
    std::vector<std::pair<pid_t, std::vector<void*>>> others;
};

struct Block {
    double fromMs = 0;
    double lengthMs = 0;
    std::vector<Sample> samples;
};

} // namespace

struct StallStacks::Watch {
    std::atomic<double> lastTickMs {0};
    std::atomic<bool> stop {false};
    pid_t watched = 0;
    int thresholdMs = 0;
    int sampleMs = 0;
    double startMs = 0;
    // The watcher's own until it is joined.
    std::vector<Block> blocks;

    void run()
    {
        const pid_t self = currentThread();
        bool blocked = false;
        double blockTick = 0;
        double nextSampleMs = 0;
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const double now = nowMs();
            const double last = lastTickMs;
            // The stamp has moved since the block began, so the thread is back. With a block stamp
            // of 1000 and a new stamp of 1180, the length is 180 ms. A block still open at stop
            // keeps a length of 0.
            if (blocked && last != blockTick) {
                blocks.back().lengthMs = last - blockTick;
                blocked = false;
            }
            // With a threshold of 50, a stamp 48 ms old is not a block, and one 55 ms old is.
            if (now - last <= thresholdMs)
                continue;
            if (!blocked) {
                blocked = true;
                blockTick = last;
                blocks.push_back(Block {last, 0, {}});
                // The first sample of a block is taken right away; later ones follow every
                // sampleMs.
                nextSampleMs = now;
            }
            if (now < nextSampleMs)
                continue;
            Sample sample {now, stackOf(watched), {}};
            // Only the first sample of a block also takes the other threads, skipping the watcher
            // and the watched thread.
            if (blocks.back().samples.empty()) {
                const QStringList tasks
                    = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
                for (const QString& task : tasks) {
                    const pid_t other = pid_t(task.toInt());
                    if (other != self && other != watched)
                        sample.others.emplace_back(other, stackOf(other));
                }
            }
            blocks.back().samples.push_back(std::move(sample));
            nextSampleMs = now + sampleMs;
        }
    }

    void print() const
    {
        QTextStream err(stderr);
        for (const Block& block : blocks) {
            err << "main thread blocked " << block.lengthMs << " ms, from " << block.fromMs - startMs
                << " ms\n";
            const std::vector<void*>* previous = nullptr;
            for (const Sample& sample : block.samples) {
                err << "  after " << sample.atMs - block.fromMs << " ms";
                // Only the most recent printed stack is compared, so a stack that repeats after a
                // different one is printed again.
                if (previous && sample.frames == *previous) {
                    err << ": the same stack\n";
                    continue;
                }
                err << ":\n";
                printStack(err, sample.frames, QStringLiteral("    "));
                previous = &sample.frames;
                for (const auto& [thread, frames] : sample.others) {
                    err << "   thread " << thread << ":\n";
                    printStack(err, frames, QStringLiteral("     "));
                }
            }
        }
        err.flush();
    }
};

StallStacks::StallStacks(int thresholdMs, int sampleMs)
    : m_watch(std::make_shared<Watch>())
{
    // The first backtrace loads the unwinder, which must not happen inside a signal handler.
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction action { };
    action.sa_handler = &takeStack;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // The handler is installed process-wide, and any thread that receives kSignal writes into
    // g_frames.
    sigaction(kSignal, &action, nullptr);

    m_watch->watched = currentThread();
    m_watch->thresholdMs = thresholdMs;
    m_watch->sampleMs = sampleMs;
    m_watch->startMs = nowMs();
    // The stamp starts at the current time, so the watcher's first wake does not see a block.
    m_watch->lastTickMs = m_watch->startMs;
    m_ticks.setTimerType(Qt::PreciseTimer);
    m_ticks.setInterval(kTickMs);
    QObject::connect(
        &m_ticks, &QTimer::timeout, &m_ticks, [watch = m_watch]() { watch->lastTickMs = nowMs(); });
    m_ticks.start();
    // Started last, once every field of the Watch is set.
    m_watcher = std::thread([watch = m_watch]() { watch->run(); });
}

StallStacks::~StallStacks()
{
    m_watch->stop = true;
    m_watcher.join();
    // Printing comes after join, so the blocks are read only once the watcher has finished with
    // them.
    m_watch->print();
}
