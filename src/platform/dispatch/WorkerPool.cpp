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
    bool spawn = false;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (idle_ < tasks_.size()) {
            ++threads_;
            spawn = true;
        }
    }
    if (spawn) {
        std::thread([self = shared_from_this()] { self->workerLoop(); }).detach();
    } else {
        available_.notify_one();
    }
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
        available_.wait(lock, [this] { return !tasks_.empty(); });
        --idle_;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

WorkerQueue::WorkerQueue(std::shared_ptr<WorkerPool> pool) : pool_(std::move(pool)) {}

void WorkerQueue::post(Task task) { pool_->post(std::move(task)); }

void WorkerQueue::postAfter(double seconds, Task task) {
    if (seconds <= 0) return post(std::move(task));
    pool_->post([seconds, task = std::move(task)] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        task();
    });
}

double WorkerQueue::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace dispatch
