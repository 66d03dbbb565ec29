#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace halyard {

// Runs the work that stops a pipeline, or a part of one, in order, on a thread of its own. Bringing an
// element to NULL waits for its streaming threads, and a sound server's sink may keep it waiting for as
// long as the server holds its lock: that wait never holds up the thread that asked for it, nor the
// stopping of any other worker's pipeline.
//
// The thread runs while jobs are queued and ends after the last. A job posted goes on after the worker
// is destroyed, and what the job holds is released on the worker's thread once it has run. A program
// that makes pipelines holds an ExitWait in its main: its pipelines then stop before it exits (a
// pipeline left running would keep the microphone open), or are waited for a bounded time.
class PipelineWorker {
public:
    PipelineWorker();
    ~PipelineWorker();
    PipelineWorker(const PipelineWorker&) = delete;
    PipelineWorker& operator=(const PipelineWorker&) = delete;

    void post(std::function<void()> job);

    // Waits until every job posted to any worker has run, `bound` at most; false when some have not
    // (logged). Called on a thread that runs no event loop, or one that may be held that long.
    static bool finishAll(std::chrono::milliseconds bound);
    // A pipeline stops in well under a second; one that has not stopped in 3 s waits on something that
    // will not come, and the program ends without it rather than hanging.
    static constexpr std::chrono::milliseconds exitBound {3000};

    // Made in a program's main before anything that makes pipelines, so that it goes after them: it then
    // waits for every job (exitBound at most), after the event loop has ended and before the exit
    // cleans up the libraries the pipelines still use.
    class ExitWait {
    public:
        ExitWait() = default;
        ~ExitWait() { finishAll(exitBound); }
        ExitWait(const ExitWait&) = delete;
        ExitWait& operator=(const ExitWait&) = delete;
    };

private:
    struct Queue;
    std::shared_ptr<Queue> m_queue;
};

} // namespace halyard
