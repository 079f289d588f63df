#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/WorkerPool.h"
#include "platform/userpool/Task.h"
#include "platform/userpool/TaskCompletionSource.h"

namespace {

using userpool::Task;
using userpool::TaskCompletionSource;

struct Observed {
    std::thread::id thread;
    std::optional<int> result;
    std::optional<foundation::Error> error;
};

// The continuation runs once, off the attaching thread, whether it was attached before or after the
// task completed, and sees the task's outcome.
TEST(TaskTest, ContinuationRunsOnceOnAWorkerThreadWithTheOutcome) {
    struct Case {
        const char* name;
        bool attachFirst;
        bool fails;
    };
    const Case cases[] = {
        {"attached before a result", true, false},
        {"attached after a result", false, false},
        {"attached before an error", true, true},
        {"attached after an error", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TaskCompletionSource<int> source;
        std::atomic<int> runs{0};
        std::promise<Observed> seen;
        auto complete = [&] {
            if (c.fails) {
                source.setError(foundation::Error{"test", 7, {{"__type", "Boom"}}});
            } else {
                source.setResult(42);
            }
        };
        auto attach = [&] {
            EXPECT_TRUE(source.task().continueWith([&](const Task<int>& task) {
                if (++runs == 1) seen.set_value({std::this_thread::get_id(), task.result(), task.error()});
            }));
        };
        if (c.attachFirst) {
            attach();
            complete();
        } else {
            complete();
            attach();
        }
        auto future = seen.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        auto observed = future.get();
        EXPECT_NE(observed.thread, std::this_thread::get_id());
        if (c.fails) {
            EXPECT_FALSE(observed.result);
            ASSERT_TRUE(observed.error);
            EXPECT_EQ(observed.error->userInfo["__type"], "Boom");
        } else {
            EXPECT_EQ(observed.result, 42);
            EXPECT_FALSE(observed.error);
        }
        // A second run would have been handed to a worker by now: wait until they are all done.
        dispatch::WorkerPool::shared()->waitUntilIdle();
        EXPECT_EQ(runs.load(), 1);
    }
}

// A chain of tasks completed on workers goes on where it is: each step costs no further thread
// wake-up (a caller blocked on the chain's end, like the identity-token read, waits for every one).
// A worker that attached the continuation itself still hands it on (to whichever worker is free).
TEST(TaskTest, CompletedOnAWorkerTheContinuationRunsThereBeforeCompleteReturns) {
    for (const bool workerAttaches : {false, true}) {
        SCOPED_TRACE(workerAttaches ? "the completing worker attached it" : "another thread attached it");
        TaskCompletionSource<int> source;
        std::promise<std::pair<std::thread::id, bool>> seen;  // where it ran, and whether before return
        std::atomic<bool> returned{false};
        auto attach = [&] {
            source.task().continueWith([&](const Task<int>&) {
                seen.set_value({std::this_thread::get_id(), !returned.load()});
            });
        };
        std::promise<std::thread::id> completer;
        std::promise<void> finished;
        if (!workerAttaches) attach();
        dispatch::WorkerPool::shared()->post([&] {
            if (workerAttaches) attach();
            completer.set_value(std::this_thread::get_id());
            source.setResult(1);
            returned = true;
            finished.set_value();
        });
        auto ran = seen.get_future();
        ASSERT_EQ(ran.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const auto [thread, beforeReturn] = ran.get();
        const auto worker = completer.get_future().get();
        if (!workerAttaches) {
            EXPECT_EQ(thread, worker);
            EXPECT_TRUE(beforeReturn);
        }
        EXPECT_NE(thread, std::this_thread::get_id());
        finished.get_future().wait();  // nothing of this case is touched after it ends
    }
}

TEST(TaskTest, ASecondContinuationIsRefusedAndNeverRuns) {
    TaskCompletionSource<std::string> source;
    std::promise<void> firstRan;
    std::atomic<int> secondRuns{0};
    EXPECT_TRUE(source.task().continueWith([&](const Task<std::string>&) { firstRan.set_value(); }));
    EXPECT_FALSE(source.task().continueWith([&](const Task<std::string>&) { ++secondRuns; }));
    source.setResult("done");
    EXPECT_EQ(firstRan.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(source.task().continueWith([&](const Task<std::string>&) { ++secondRuns; }));
    dispatch::WorkerPool::shared()->waitUntilIdle();
    EXPECT_EQ(secondRuns.load(), 0);
}

TEST(TaskTest, OnlyTheFirstCompletionCounts) {
    TaskCompletionSource<int> source;
    EXPECT_TRUE(source.setResult(1));
    EXPECT_FALSE(source.setResult(2));
    EXPECT_FALSE(source.setError(foundation::Error{"test", 1, {}}));
    EXPECT_EQ(source.task().result(), 1);
    EXPECT_FALSE(source.task().isFaulted());
}

// A wait on a task that nobody completes ends at its bound.
TEST(TaskTest, WaitsAreBounded) {
    TaskCompletionSource<int> never;
    EXPECT_FALSE(never.task().waitFor(0.05));
    EXPECT_FALSE(never.task().isCompleted());
}

// Completion and attachment racing from different threads still run each continuation exactly once.
TEST(TaskTest, AttachAndCompleteRaceRunsEachContinuationOnce) {
    constexpr int kTasks = 200;
    std::atomic<int> runs{0};
    std::vector<TaskCompletionSource<int>> sources(kTasks);
    std::thread completer([&] {
        for (auto& source : sources) source.setResult(1);
    });
    for (auto& source : sources) source.task().continueWith([&](const Task<int>&) { ++runs; });
    completer.join();
    // Every continuation has run, or been handed to a worker, once both sides returned.
    dispatch::WorkerPool::shared()->waitUntilIdle();
    EXPECT_EQ(runs.load(), kTasks);
}

}  // namespace
