#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"

// GLib's types, declared here so that users of the queue do not pull in glib.h.
struct _GMainContext;
struct _GSource;

namespace dispatch {

// The application's main queue: tasks run on a GLib main context (the one GTK draws from), so
// screen code, backend completions and the presenter share one thread. Posting is safe from any
// thread and wakes the context. A post always defers, also from the main thread. Timed tasks run
// by due time, equal due times in posting order. Each dispatch runs only the tasks that were due
// when it started; tasks they post wait for the next turn of the loop, so drawing and input are
// never starved by a task that keeps posting.
class GLibQueue : public Queue {
  public:
    using Clock = std::chrono::steady_clock;
    // Where the queue reads the time: the monotonic clock, or a test's own, which moves only when
    // the test moves it, so that which task is due does not depend on how fast the test runs.
    using TimeSource = std::function<Clock::time_point()>;

    // Attaches to `context` (null: the default main context); the constructing thread is the
    // queue's main thread and must be the one that iterates the context. An empty `clock` is the
    // monotonic clock.
    explicit GLibQueue(_GMainContext* context = nullptr, TimeSource clock = {});
    ~GLibQueue() override;
    GLibQueue(const GLibQueue&) = delete;
    GLibQueue& operator=(const GLibQueue&) = delete;

    void post(Task task) override;
    void postAfter(double seconds, Task task) override;
    bool isMainThread() const override;
    double now() const override;
    // The context the queue runs on, for work that should be watched by the same loop.
    _GMainContext* context() const { return context_; }

  private:
    struct Source;
    struct Entry {
        Clock::time_point due;
        std::uint64_t seq;
        Task task;
    };
    // Milliseconds until the earliest entry falls due (0: one is due; -1: none is waiting).
    int timeoutMillis() const;
    bool anyDue() const;
    void dispatchDue();

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;  // a min-heap on (due, seq)
    std::uint64_t nextSeq_ = 0;
    TimeSource clock_;
    Clock::time_point start_;
    std::thread::id owner_;
    _GMainContext* context_;
    _GSource* source_;
};

}  // namespace dispatch
