#include "platform/dispatch/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Shutting down leaves nothing of the pool running: a running task has returned, a delayed post
// waiting its time is dropped unrun, and a later post never runs.
TEST(WorkerPoolShutdown, EndsEveryWorkerAndRunsNothingAfterwards) {
    auto pool = std::make_shared<dispatch::WorkerPool>();
    dispatch::WorkerQueue queue(pool);
    std::atomic<bool> delayedRan{false}, lateRan{false}, runningReturned{false};
    std::promise<void> started;
    queue.postAfter(3600.0, [&] { delayedRan = true; });
    pool->post([&] {
        started.set_value();
        // Long work that looks at the pool, as a transfer does, and gives up when it stops.
        while (!pool->stopping()) std::this_thread::yield();
        runningReturned = true;
    });
    started.get_future().wait();
    pool->shutdown();  // waits out the hour's wait no longer than a test's time-out
    EXPECT_TRUE(runningReturned);
    EXPECT_EQ(pool->threadCount(), 0u);
    pool->post([&] { lateRan = true; });
    queue.postAfter(0.0, [&] { lateRan = true; });
    pool->shutdown();  // a second call does nothing
    EXPECT_FALSE(delayedRan);
    EXPECT_FALSE(lateRan);
    EXPECT_EQ(pool->threadCount(), 0u);
}

// The program's last check: a worker left running (the pool never shut down) is reported and fails
// it; once shut down, nothing is said.
TEST(WorkerPoolShutdown, AWorkerStillRunningAtExitIsReported) {
    auto pool = std::make_shared<dispatch::WorkerPool>();
    pool->post([] {});
    pool->waitUntilIdle();  // the worker stays, idle, as the program's do
    std::ostringstream err;
    EXPECT_FALSE(pool->noThreadRunsAtExit(err));
    EXPECT_NE(err.str().find("1 worker thread(s) still running at exit"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("never shut down"), std::string::npos) << err.str();
    pool->shutdown();
    std::ostringstream after;
    EXPECT_TRUE(pool->noThreadRunsAtExit(after));
    EXPECT_EQ(after.str(), "");
}

// What a task posts in turn is waited for too: idle means the work so far has been done.
TEST(WorkerPool, WaitUntilIdleWaitsForTasksPostedByTasks) {
    auto pool = std::make_shared<dispatch::WorkerPool>();
    std::atomic<int> ran{0};
    for (int i = 0; i < 8; ++i) {
        pool->post([&] {
            ++ran;
            pool->post([&] { ++ran; });
        });
    }
    pool->waitUntilIdle();
    EXPECT_EQ(ran.load(), 16);
    pool->shutdown();
}

}  // namespace
