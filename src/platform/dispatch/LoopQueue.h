#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace dispatch {

// A main queue on the real monotonic clock, pumped by the thread that calls run(). Serves headless
// runs (tools, benchmarks); the windowed application uses the presenter's loop instead.
class LoopQueue : public Queue {
public:
    LoopQueue();  // the constructing thread is the queue's main thread

    void post(Task task) override;
    void postAfter(double seconds, Task task) override;
    bool isMainThread() const override;
    double now() const override;

    // Runs tasks as they fall due until quit() is called.
    void run();
    void quit();
    // Runs tasks until `done` holds or `seconds` pass; returns whether `done` held.
    bool runUntil(const std::function<bool()>& done, double seconds);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Clock::time_point due;
        std::uint64_t seq;
        Task task;
        bool operator>(const Entry& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };
    // Waits until a task is due or `until` passes; runs at most one task. Returns whether one ran.
    bool runOne(Clock::time_point until);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> entries_;
    std::uint64_t nextSeq_ = 0;
    bool quit_ = false;
    Clock::time_point start_;
    std::thread::id owner_;
};

}  // namespace dispatch
