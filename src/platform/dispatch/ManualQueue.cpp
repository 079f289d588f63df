/*
 * Holds tasks against a clock that stands still until advance() moves it, so timed tasks wait for
 * that call and not for real time. Posts land in an unsorted list; popDue() picks the next one and
 * runUntilIdle() repeats that until nothing is due. advance() steps the clock through the due
 * times, while runUntil() leaves it alone and waits in real time for further posts.
 */
#include "platform/dispatch/ManualQueue.h"

#include <algorithm>
#include <chrono>

namespace dispatch {

ManualQueue::ManualQueue() : owner_(std::this_thread::get_id()) {}

void ManualQueue::post(Task task) { postAfter(0.0, std::move(task)); }

void ManualQueue::postAfter(double seconds, Task task) {
    // Notified under the lock: once the lock is released the queue may be destroyed by the thread
    // that was waiting for this task.
    std::lock_guard lock(mutex_);
    entries_.push_back({now_ + std::max(0.0, seconds), nextSeq_++, std::move(task)});
    arrived_.notify_all();
}

bool ManualQueue::isMainThread() const { return std::this_thread::get_id() == owner_; }

double ManualQueue::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualQueue::popDue(Task& out) {
    std::lock_guard lock(mutex_);
    auto best = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->due > now_) continue;
        // Earliest due wins, then lowest seq: at time 5, of due times 5, 2 and 2 posted in that
        // order, the second post goes first.
        if (best == entries_.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq)) {
            best = it;
        }
    }
    if (best == entries_.end()) return false;
    out = std::move(best->task);
    entries_.erase(best);
    return true;
}

std::size_t ManualQueue::runUntilIdle() {
    std::size_t ran = 0;
    Task task;
    while (popDue(task)) {
        task();
        // Lets go of what the task captured before the next one is looked for, and outside the
        // lock.
        task = nullptr;
        ++ran;
    }
    return ran;
}

std::size_t ManualQueue::advance(double seconds) {
    double target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + std::max(0.0, seconds);
    }
    std::size_t ran = runUntilIdle();
    // Stops at each due time on the way, so a task sees its own time in now(). From 0, advance(2)
    // with a task due at 1 runs it at 1; if that posts another 0.5 later, it runs at 1.5, and the
    // clock ends at 2.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            double next = target;
            bool found = false;
            for (const auto& e : entries_) {
                if (e.due <= target && (!found || e.due < next)) {
                    next = e.due;
                    found = true;
                }
            }
            now_ = std::max(now_, found ? next : target);
            if (!found) break;
        }
        ran += runUntilIdle();
    }
    return ran + runUntilIdle();
}

bool ManualQueue::runUntil(const std::function<bool()>& done, double realSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        const bool due = std::any_of(entries_.begin(), entries_.end(),
                                     [this](const Entry& e) { return e.due <= now_; });
        // A task posted since runUntilIdle() has already sent its notification, so waiting now
        // could miss it.
        if (due) continue;
        if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            runUntilIdle();
            return done();
        }
    }
}

std::size_t ManualQueue::readyCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [this](const Entry& e) { return e.due <= now_; }));
}

std::size_t ManualQueue::timedCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [this](const Entry& e) { return e.due > now_; }));
}

}  // namespace dispatch
