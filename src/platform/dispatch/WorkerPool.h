#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace dispatch {

// Background executor: runs each posted task on a worker thread. A task never waits for a busy
// worker: when none is idle a new thread starts, so a blocking request cannot hold up another.
// Idle workers are kept and reused, and keep their pool alive. Tasks run concurrently, in no fixed
// order. Make pools with std::make_shared.
class WorkerPool : public std::enable_shared_from_this<WorkerPool> {
public:
    // The process-wide pool; never destroyed, so workers may still run while the process exits.
    static std::shared_ptr<WorkerPool> shared();

    void post(Task task);
    std::size_t threadCount() const;
    // Whether the calling thread is a worker of some pool (it runs posted tasks, never the main
    // queue's), so that work already on a worker can go on there instead of waiting for another.
    static bool isWorkerThread();

    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

private:
    void workerLoop();

    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Task> tasks_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
};

// A Queue face for the worker pool, for clients that take a delegate queue (a URL session whose
// completions should not go to the main queue). Delayed posts wait on a worker thread; it is
// never the main thread.
class WorkerQueue : public Queue {
public:
    explicit WorkerQueue(std::shared_ptr<WorkerPool> pool = WorkerPool::shared());
    void post(Task task) override;
    void postAfter(double seconds, Task task) override;
    bool isMainThread() const override { return false; }
    double now() const override;

private:
    std::shared_ptr<WorkerPool> pool_;
};

}  // namespace dispatch
