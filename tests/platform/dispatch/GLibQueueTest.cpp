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

using Clock = dispatch::GLibQueue::Clock;
using namespace std::chrono_literals;

// Each test runs its queue on a private context so nothing else is dispatched, and on a clock that
// moves only when the test moves it: which task is due never depends on how soon a thread runs.
class GLibQueueTest : public ::testing::Test {
  protected:
    GLibQueueTest() : context_(g_main_context_new()), queue_(context_, [this] { return stoppedClock(); }) {}
    ~GLibQueueTest() override { g_main_context_unref(context_); }

    Clock::time_point stoppedClock() const { return Clock::time_point(Clock::duration(clockTicks_.load())); }
    void moveClock(std::chrono::milliseconds by) { clockTicks_ += Clock::duration(by).count(); }

    // Turns the loop, blocking for work, until `done` holds. A loop that is not woken blocks for
    // good, and the test's time-out tells.
    void iterateUntil(const std::function<bool()>& done) {
        while (!done()) g_main_context_iteration(context_, TRUE);
    }
    // One turn of the loop that does not wait.
    void turnOnce() { g_main_context_iteration(context_, FALSE); }

    std::atomic<Clock::rep> clockTicks_{Clock::duration(std::chrono::hours(1)).count()};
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
// Each turn is taken step by step, as a blocking iteration takes it, and asked how long its poll
// would wait.
TEST_F(GLibQueueTest, PostsFromTheMainThreadRunWithoutWaitingOnABlockingLoop) {
    int turns = 0;
    std::function<void()> again = [&] {
        if (++turns < 50) queue_.post(again);
    };
    queue_.post(again);  // outside any dispatch
    ASSERT_TRUE(g_main_context_acquire(context_));
    while (turns < 50) {
        gint priority = 0;
        g_main_context_prepare(context_, &priority);
        GPollFD fds[16];
        gint timeout = -1;
        const gint count = g_main_context_query(context_, priority, &timeout, fds, 16);
        if (timeout != 0 || count > 16) {
            ADD_FAILURE() << "the loop would sleep " << timeout << " ms on a post, after " << turns << " turns";
            break;
        }
        g_poll(fds, static_cast<guint>(count), 0);
        g_main_context_check(context_, priority, fds, count);
        g_main_context_dispatch(context_);
    }
    g_main_context_release(context_);
}

TEST_F(GLibQueueTest, TimersRunByDueTimeAndNotBefore) {
    std::vector<std::string> fired;
    queue_.postAfter(0.12, [&] { fired.push_back("late"); });
    queue_.postAfter(0.04, [&] { fired.push_back("early"); });
    queue_.postAfter(0.04, [&] { fired.push_back("early2"); });
    queue_.post([&] { fired.push_back("now"); });
    const struct {
        std::chrono::milliseconds move;  // how far the clock moves before the turn
        std::vector<std::string> fired;
    } turns[] = {
        {0ms, {"now"}},
        {39ms, {"now"}},
        {1ms, {"now", "early", "early2"}},
        {79ms, {"now", "early", "early2"}},
        {1ms, {"now", "early", "early2", "late"}},
    };
    for (const auto& turn : turns) {
        moveClock(turn.move);
        turnOnce();
        EXPECT_EQ(fired, turn.fired) << "at " << queue_.now() << " s";
    }
}

// On the monotonic clock a timer wakes the sleeping loop when it falls due, and never before.
TEST(GLibQueueOnTheMonotonicClock, ATimerWakesTheLoopNoSoonerThanItsTime) {
    GMainContext* context = g_main_context_new();
    {
        dispatch::GLibQueue queue(context);
        const double posted = queue.now();
        double firedAt = -1;
        queue.postAfter(0.05, [&] { firedAt = queue.now(); });
        while (firedAt < 0) g_main_context_iteration(context, TRUE);
        EXPECT_GE(firedAt - posted, 0.05);
    }
    g_main_context_unref(context);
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
    iterateUntil([&] { return ran == 200; });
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
    moveClock(10ms);
    turnOnce();
    EXPECT_TRUE(quick) << "the earlier timer waited for the later one";
    EXPECT_FALSE(late);
}

}  // namespace
