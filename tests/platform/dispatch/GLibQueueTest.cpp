#include "platform/dispatch/GLibQueue.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test runs its queue on a private context so nothing else is dispatched.
class GLibQueueTest : public ::testing::Test {
  protected:
    GLibQueueTest() : context_(g_main_context_new()), queue_(context_) {}
    ~GLibQueueTest() override { g_main_context_unref(context_); }

    // Turns the loop, blocking for work, until `done` holds or `seconds` pass (a guard against a
    // hang, checked between turns).
    bool iterateUntil(const std::function<bool()>& done, double seconds = 60.0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            g_main_context_iteration(context_, TRUE);
        }
        return true;
    }
    // One turn of the loop that does not wait.
    void turnOnce() { g_main_context_iteration(context_, FALSE); }

    GMainContext* context_;
    dispatch::GLibQueue queue_;
};

TEST_F(GLibQueueTest, PostFromTheMainThreadDefersAndEachTurnRunsOnlyWhatWasDueWhenItStarted) {
    std::vector<int> order;
    queue_.post([&] {
        order.push_back(1);
        queue_.post([&] { order.push_back(3); });  // posted while dispatching: the next turn
    });
    queue_.post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    turnOnce();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    turnOnce();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Posts made on the loop's own thread skip the wake-up: the loop must still not go to sleep on them.
TEST_F(GLibQueueTest, PostsFromTheMainThreadRunWithoutWaitingOnABlockingLoop) {
    // Should the loop sleep on a post, only this guard wakes it again, and it says so.
    bool guardFired = false;
    GSource* guard = g_timeout_source_new_seconds(30);
    g_source_set_callback(
        guard,
        [](gpointer fired) {
            *static_cast<bool*>(fired) = true;
            return gboolean(G_SOURCE_CONTINUE);
        },
        &guardFired, nullptr);
    g_source_attach(guard, context_);
    int turns = 0;
    std::function<void()> again = [&] {
        if (++turns < 50) queue_.post(again);
    };
    queue_.post(again);  // outside any dispatch
    EXPECT_TRUE(iterateUntil([&] { return turns == 50; }));
    EXPECT_FALSE(guardFired) << "the loop slept on a post";
    g_source_destroy(guard);
    g_source_unref(guard);
}

TEST_F(GLibQueueTest, TimersRunByDueTimeAndNotBefore) {
    std::vector<std::string> fired;
    const double posted = queue_.now();
    double lateAt = 0;
    queue_.postAfter(0.12, [&] {
        fired.push_back("late");
        lateAt = queue_.now();
    });
    queue_.postAfter(0.04, [&] { fired.push_back("early"); });
    queue_.postAfter(0.04, [&] { fired.push_back("early2"); });
    queue_.post([&] { fired.push_back("now"); });
    ASSERT_TRUE(iterateUntil([&] { return fired.size() == 4; }));
    EXPECT_EQ(fired, (std::vector<std::string>{"now", "early", "early2", "late"}));
    EXPECT_GE(lateAt - posted, 0.12);
}

TEST_F(GLibQueueTest, WorkersPostSafelyAndWakeASleepingLoop) {
    std::atomic<int> ran{0};
    std::atomic<bool> onMain{true};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            EXPECT_FALSE(queue_.isMainThread());
            for (int i = 0; i < 50; ++i) {
                queue_.post([&] {
                    if (!queue_.isMainThread()) onMain = false;
                    ++ran;
                });
            }
        });
    }
    // The loop blocks with nothing due; each post from a worker must wake it.
    EXPECT_TRUE(iterateUntil([&] { return ran == 200; }));
    for (auto& t : workers) t.join();
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(queue_.isMainThread());
}

TEST_F(GLibQueueTest, AnEarlierTimerPostedFromAWorkerIsNotHeldBackByALaterOne) {
    std::atomic<bool> quick{false};
    bool late = false;
    queue_.postAfter(30.0, [&] { late = true; });
    std::thread worker([&] { queue_.postAfter(0.01, [&] { quick = true; }); });
    worker.join();
    EXPECT_TRUE(iterateUntil([&] { return quick.load() || late; }));
    EXPECT_TRUE(quick);
    EXPECT_FALSE(late) << "the earlier timer waited for the later one";
}

}  // namespace
