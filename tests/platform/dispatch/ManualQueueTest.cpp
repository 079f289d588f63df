#include "platform/dispatch/ManualQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/LoopQueue.h"
#include "platform/dispatch/WorkerPool.h"

namespace {

TEST(ManualQueue, PostDefersEvenFromTheMainThreadAndRunsInOrder) {
    dispatch::ManualQueue q;
    std::vector<int> order;
    q.post([&] {
        order.push_back(1);
        q.post([&] { order.push_back(3); });  // posted while running: after the ones already queued
    });
    q.post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(q.runUntilIdle(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ManualQueue, TimersFireOnlyWhenTheClockReachesThem) {
    dispatch::ManualQueue q;
    std::vector<std::string> fired;
    q.postAfter(3.0, [&] { fired.push_back("3.0@" + std::to_string(q.now())); });
    q.postAfter(1.0, [&] {
        fired.push_back("1.0");
        q.postAfter(1.5, [&] { fired.push_back("2.5@" + std::to_string(q.now())); });
    });
    q.runUntilIdle();
    EXPECT_TRUE(fired.empty());
    q.advance(0.999);
    EXPECT_TRUE(fired.empty());
    q.advance(0.001);
    EXPECT_EQ(fired, (std::vector<std::string>{"1.0"}));
    q.advance(5.0);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[1], "2.5@" + std::to_string(2.5));  // a timer runs at its own due time, not at the end
    EXPECT_EQ(fired[2], "3.0@" + std::to_string(3.0));
    EXPECT_DOUBLE_EQ(q.now(), 6.0);
    EXPECT_EQ(q.timedCount(), 0u);
}

TEST(ManualQueue, EqualDueTimesKeepPostingOrder) {
    dispatch::ManualQueue q;
    std::string out;
    q.postAfter(1.0, [&] { out += "a"; });
    q.postAfter(1.0, [&] { out += "b"; });
    q.post([&] { out += "0"; });
    q.advance(1.0);
    EXPECT_EQ(out, "0ab");
}

TEST(ManualQueue, MainThreadIsTheConstructingThread) {
    dispatch::ManualQueue q;
    EXPECT_TRUE(q.isMainThread());
    bool other = true;
    std::thread([&] { other = q.isMainThread(); }).join();
    EXPECT_FALSE(other);
}

TEST(ManualQueue, RunUntilPumpsPostsFromWorkerThreads) {
    dispatch::ManualQueue q;
    std::atomic<int> ranOnMain{0};
    for (int i = 0; i < 8; ++i) {
        dispatch::WorkerPool::shared()->post([&q, &ranOnMain] {
            q.post([&q, &ranOnMain] { ranOnMain += q.isMainThread() ? 1 : 0; });
        });
    }
    EXPECT_TRUE(q.runUntil([&] { return ranOnMain == 8; }, 60.0));
    EXPECT_FALSE(q.runUntil([] { return false; }, 0.05));  // gives up after its real-time bound
}

// A timed task waits its time; the plain post, made first, is due first whatever the scheduler
// does between the two lines.
TEST(LoopQueue, RunsDueTasksOnTheRealClock) {
    dispatch::LoopQueue q;
    std::vector<int> order;
    q.post([&] { order.push_back(1); });
    const double posted = q.now();
    double timedAt = -1;
    q.postAfter(0.02, [&] {
        order.push_back(2);
        timedAt = q.now();
    });
    EXPECT_TRUE(q.runUntil([&] { return order.size() == 2; }, 600.0));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_GE(timedAt - posted, 0.02);
    q.post([&] { q.quit(); });
    q.run();  // returns once quit() ran
}

TEST(WorkerPool, ABlockedTaskDoesNotHoldUpTheNextOne) {
    auto pool = std::make_shared<dispatch::WorkerPool>();
    std::promise<void> release, second;
    pool->post([blocked = release.get_future().share()] { blocked.wait(); });
    pool->post([&] { second.set_value(); });
    second.get_future().wait();  // a task held behind the blocked one never comes: the time-out tells
    release.set_value();
    pool->waitUntilIdle();
    EXPECT_EQ(pool->threadCount(), 2u);
    pool->shutdown();
}

}  // namespace
