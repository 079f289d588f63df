#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace dispatch {

// A main queue for tests: nothing runs until the test pumps it, and time moves only when the test
// advances the virtual clock. Posting is safe from any thread; pumping happens on the owner thread.
class ManualQueue : public Queue {
public:
    ManualQueue();  // the constructing thread is the queue's main thread

    void post(Task task) override;
    void postAfter(double seconds, Task task) override;
    bool isMainThread() const override;
    double now() const override;

    // Runs every task that is due now, including tasks those tasks post, until none is due.
    // Returns how many tasks ran.
    std::size_t runUntilIdle();
    // Moves the clock forward by `seconds`, running each timed task at its due time in order.
    std::size_t advance(double seconds);
    // Pumps tasks as they arrive (also from other threads) until `done` holds or `realSeconds` of
    // wall-clock time pass (a guard against a hang); the virtual clock does not move. Returns
    // whether `done` held.
    bool runUntil(const std::function<bool()>& done, double realSeconds = 60.0);
    // Tasks that are due now, and timed tasks still waiting.
    std::size_t readyCount() const;
    std::size_t timedCount() const;

private:
    struct Entry {
        double due;
        std::uint64_t seq;
        Task task;
    };
    bool popDue(Task& out);

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Entry> entries_;  // kept unsorted; small in tests
    double now_ = 0.0;
    std::uint64_t nextSeq_ = 0;
    std::thread::id owner_;
};

}  // namespace dispatch
