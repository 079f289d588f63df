/*
 * Runs tasks from one shared deque on threads started on demand. post() queues a task and either
 * wakes a waiting worker or starts another; workerLoop() takes one task at a time and runs it
 * unlocked. The counts idle_ and threads_, guarded by mutex_, decide when a thread is started and
 * when waitUntilIdle() may return. WorkerQueue turns a delay into a sleep on a worker.
 */
#include "platform/dispatch/WorkerPool.h"

#include <chrono>
#include <thread>

namespace dispatch {
namespace {
thread_local bool tIsWorker = false;
}  // namespace

bool WorkerPool::isWorkerThread() { return tIsWorker; }

std::shared_ptr<WorkerPool> WorkerPool::shared() {
    static auto* pool = new std::shared_ptr<WorkerPool>(std::make_shared<WorkerPool>());
    return *pool;
}

void WorkerPool::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock that shutdown() holds while it swaps out workers_, so no thread
        // can start after the swap and go unjoined.
        if (stopping_) return;
        tasks_.push_back(std::move(task));
        // A worker that was notified but has not woken yet still counts as idle, hence the
        // comparison with the queue length. With one idle worker, two quick posts test 1 < 1,
        // which only notifies, then 1 < 2, which starts a thread.
        if (idle_ < tasks_.size()) {
            ++threads_;
            workers_.emplace_back([self = shared_from_this()] { self->workerLoop(); });
            return;
        }
    }
    available_.notify_one();
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

void WorkerPool::workerLoop() {
    tIsWorker = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        settled_.notify_all();
        available_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (stopping_) break;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        // Destroys the captures before the lock is taken again: a destructor that posts to this
        // pool would otherwise deadlock on mutex_.
        task = nullptr;
        lock.lock();
    }
    --threads_;
}

void WorkerPool::shutdown() {
    std::vector<std::thread> workers;
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        workers.swap(workers_);
        dropped.swap(tasks_);
    }
    available_.notify_all();
    settled_.notify_all();
    // Outside the lock: a dropped task's captures may post (and be dropped) as they go.
    dropped.clear();
    for (auto& worker : workers) {
        // A worker's own task that ends the pool cannot wait for itself.
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
}

bool WorkerPool::stopping() const { return stopping_; }

bool WorkerPool::noThreadRunsAtExit(std::ostream& err) const {
    const auto running = threadCount();
    if (running == 0) return true;
    err << "quillmoret: " << running << " worker thread(s) still running at exit"
        << (stopping() ? "" : " (the worker pool was never shut down)") << std::endl;
    return false;
}

bool WorkerPool::sleepFor(double seconds) {
    std::unique_lock lock(mutex_);
    return !settled_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_.load(); });
}

// A worker inside sleepFor() counts as busy, so this also waits for delayed posts. Called from one
// of the pool's own tasks, it could return only at shutdown.
void WorkerPool::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return stopping_ || (tasks_.empty() && idle_ == threads_); });
}

WorkerQueue::WorkerQueue(std::shared_ptr<WorkerPool> pool) : pool_(std::move(pool)) {}

void WorkerQueue::post(Task task) { pool_->post(std::move(task)); }

void WorkerQueue::postAfter(double seconds, Task task) {
    if (seconds <= 0) return post(std::move(task));
    // The worker running this keeps the pool alive.
    pool_->post([pool = pool_.get(), seconds, task = std::move(task)] {
        if (pool->sleepFor(seconds)) task();
    });
}

double WorkerQueue::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace dispatch
