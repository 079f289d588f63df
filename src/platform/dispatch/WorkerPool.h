#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace dispatch {

// Background executor: runs each posted task on a worker thread. A task never waits for a busy
// worker: when none is idle a new thread starts, so a blocking request cannot hold up another.
// Idle workers are kept and reused until the pool is shut down. Tasks run concurrently, in no fixed
// order. Make pools with std::make_shared; a pool lives as long as its workers do, until it is shut
// down.
class WorkerPool : public std::enable_shared_from_this<WorkerPool> {
public:
    // The process-wide pool; never destroyed: the program shuts it down as it ends.
    static std::shared_ptr<WorkerPool> shared();

    // Runs `task` on a worker; once the pool is shut down the task is dropped unrun.
    void post(Task task);
    std::size_t threadCount() const;
    // Whether the calling thread is a worker of some pool (it runs posted tasks, never the main
    // queue's), so that work already on a worker can go on there instead of waiting for another.
    static bool isWorkerThread();

    // Ends the pool's threads, so that nothing of it runs past the caller: tasks not yet started
    // are dropped, idle workers and tasks waiting in sleepFor() are woken, and the call returns
    // once every worker has ended. A running task is not interrupted: work that can take long
    // (a transfer, a held request) looks at stopping() and gives up. A second call does nothing.
    void shutdown();
    // Whether shutdown() has begun.
    bool stopping() const;
    // For the program's last step, after shutdown(): whether none of the pool's threads still runs.
    // When some do, says how many on `err`: a thread that outlives the main loop would run on into
    // the exit handlers and static destructors, which nothing would otherwise show.
    bool noThreadRunsAtExit(std::ostream& err) const;
    // Waits `seconds`, or less when the pool shuts down meanwhile; answers whether the whole time
    // passed.
    bool sleepFor(double seconds);
    // Blocks until no task is queued or running: whatever the tasks posted so far would do has been
    // done (and a task they posted in turn too).
    void waitUntilIdle();

    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

private:
    void workerLoop();

    mutable std::mutex mutex_;
    std::condition_variable available_;  // a task was queued, or the pool stops
    std::condition_variable settled_;    // a task ended, or the pool stops
    std::deque<Task> tasks_;
    std::vector<std::thread> workers_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::atomic<bool> stopping_{false};  // written under mutex_, read also without it
};

// A Queue face for the worker pool, for clients that take a delegate queue (a URL session whose
// completions should not go to the main queue). Delayed posts wait on a worker thread (and are
// dropped when the pool shuts down first); it is never the main thread.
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
