/*
 * Runs posted tasks one at a time on the thread that pumps the queue, sleeping in between until
 * the earliest due time. Posts go into a heap ordered by due time, then posting order, and wake
 * the sleeper. Both run() and runUntil() pump through runOne(); one mutex guards the heap and the
 * quit flag.
 */
#include "platform/dispatch/LoopQueue.h"

#include <algorithm>

namespace dispatch {

LoopQueue::LoopQueue() : start_(Clock::now()), owner_(std::this_thread::get_id()) {}

void LoopQueue::post(Task task) { postAfter(0.0, std::move(task)); }

void LoopQueue::postAfter(double seconds, Task task) {
    const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(std::max(0.0, seconds)));
    // Notified under the lock: once the lock is released the queue may be destroyed by the thread
    // that was waiting for this task.
    std::lock_guard lock(mutex_);
    // priority_queue::top is const; the task is moved out through a mutable copy in runOne.
    entries_.push(Entry{due, nextSeq_++, std::move(task)});
    changed_.notify_all();
}

bool LoopQueue::isMainThread() const { return std::this_thread::get_id() == owner_; }

double LoopQueue::now() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

bool LoopQueue::runOne(Clock::time_point until) {
    Task task;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (quit_) return false;
            const auto now = Clock::now();
            if (!entries_.empty() && entries_.top().due <= now) break;
            // Tested after the due check, so a task that is already due still runs when `until`
            // has passed.
            if (now >= until) return false;
            auto wakeAt = until;
            if (!entries_.empty()) wakeAt = std::min(wakeAt, entries_.top().due);
            // Waiting gives up the lock so that posts and quit() can get in. Each wake-up goes
            // round the loop again, since an earlier task may now be on top.
            changed_.wait_until(lock, wakeAt);
        }
        task = std::move(const_cast<Entry&>(entries_.top()).task);
        entries_.pop();
    }
    // Runs unlocked, so the task may itself post or call quit().
    task();
    return true;
}

void LoopQueue::run() {
    {
        std::lock_guard lock(mutex_);
        quit_ = false;
    }
    while (true) {
        runOne(Clock::time_point::max());
        std::lock_guard lock(mutex_);
        if (quit_) return;
    }
}

void LoopQueue::quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    changed_.notify_all();
}

bool LoopQueue::runUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!done()) {
        if (!runOne(deadline) && Clock::now() >= deadline) return done();
    }
    return true;
}

}  // namespace dispatch
