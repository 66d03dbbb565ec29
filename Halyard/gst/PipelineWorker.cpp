#include <Halyard/gst/PipelineWorker.h>

#include <Halyard/log/Logger.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace halyard {

namespace {

// The workers' threads that run, counted for the exit. Never destroyed: a thread that did not finish in
// time still reaches it while the process ends.
struct Running {
    std::mutex mutex;
    std::condition_variable none;
    int threads = 0;
};

Running& running()
{
    static auto* const shared = new Running;
    return *shared;
}

void threadStarted()
{
    const std::lock_guard lock(running().mutex);
    ++running().threads;
}

void threadEnded()
{
    const std::lock_guard lock(running().mutex);
    if (--running().threads == 0)
        running().none.notify_all();
}

} // namespace

struct PipelineWorker::Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool draining = false; // a thread runs the jobs

    // Runs the jobs until none is left; each is released here, before the next.
    void drain()
    {
        for (;;) {
            std::function<void()> job;
            {
                const std::lock_guard lock(mutex);
                if (jobs.empty()) {
                    draining = false;
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

PipelineWorker::PipelineWorker()
    : m_queue(std::make_shared<Queue>())
{
}

PipelineWorker::~PipelineWorker() = default;

void PipelineWorker::post(std::function<void()> job)
{
    // A job may release this worker's owner, and the worker with it.
    std::shared_ptr<Queue> queue = m_queue;
    {
        const std::lock_guard lock(queue->mutex);
        queue->jobs.push_back(std::move(job));
        if (queue->draining)
            return;
        queue->draining = true;
    }
    threadStarted();
    try {
        std::thread([queue]() mutable {
            queue->drain();
            queue.reset();
            threadEnded();
        }).detach();
    } catch (const std::system_error& error) {
        // No thread to be had: stopping here may block, but a pipeline left running is worse.
        Logger::shared().error(
            QStringLiteral("PipelineWorker:: no thread to stop a pipeline on (%1): stopping it here")
                .arg(QString::fromLocal8Bit(error.what())));
        queue->drain();
        threadEnded();
    }
}

bool PipelineWorker::finishAll(std::chrono::milliseconds bound)
{
    std::unique_lock lock(running().mutex);
    if (running().none.wait_for(lock, bound, []() { return running().threads == 0; }))
        return true;
    Logger::shared().error(QStringLiteral("PipelineWorker:: %1 pipeline(s) did not stop within %2 ms")
                               .arg(running().threads)
                               .arg(bound.count()));
    return false;
}

} // namespace halyard
