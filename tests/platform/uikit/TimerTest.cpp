/*
 * Runs timers and toasts on the test queue, whose clock moves only when a test advances it, so
 * exact times can be compared without waiting. Advancing runs the work that falls due on the way.
 * The tests cover who keeps a timer alive, how it stops, and that a toast completes once, with
 * true for a tap and false for a timeout.
 */
#include <gtest/gtest.h>

#include "platform/uikit/Timer.h"
#include "platform/uikit/Toast.h"
#include "platform/uikit/UserInput.h"
#include "support/TestEnvironment.h"

namespace {

using namespace uikit;

using TimerAndToastTest = testsupport::MainQueueTest;

TEST_F(TimerAndToastTest, ARepeatingTimerFiresOnTheClockUntilInvalidated) {
    std::vector<double> ticks;
    auto timer = Timer::scheduledTimer(3.0, true, [&](Timer&) { ticks.push_back(queue().now()); });
    queue().advance(2.9);
    EXPECT_TRUE(ticks.empty());
    // The clock goes from 2.9 to 9.0 in one step, yet each tick sees its own due time: 3, 6 and 9,
    // not three times 9.
    queue().advance(6.1);
    EXPECT_EQ(ticks, (std::vector<double>{3.0, 6.0, 9.0}));

    timer->invalidate();
    queue().advance(10);
    EXPECT_EQ(ticks.size(), 3u);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerAndToastTest, AOneShotTimerFiresOnceAndNeedsNoOwner) {
    int fired = 0;
    // The returned pointer is dropped at once, so the queue alone keeps the timer alive, and it
    // lets go after the single firing.
    std::weak_ptr<Timer> weak = Timer::scheduledTimer(1.0, false, [&](Timer&) { ++fired; });
    EXPECT_FALSE(weak.expired()) << "the main queue keeps a scheduled timer";
    queue().advance(5);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(TimerAndToastTest, ATimerCanStopItselfAndBeFiredByHand) {
    int fired = 0;
    auto timer = Timer::scheduledTimer(1.0, true, [&](Timer& t) {
        // The firing by hand counts as the first. The tick at one second is the second and stops
        // the timer from inside its own block, so the remaining four seconds add nothing.
        if (++fired == 2) t.invalidate();
    });
    timer->fire();
    EXPECT_EQ(fired, 1) << "fire runs the block at once";
    queue().advance(5);
    EXPECT_EQ(fired, 2);
    timer->fire();
    EXPECT_EQ(fired, 2) << "an invalid timer does not fire";
}

TEST_F(TimerAndToastTest, AToastLeavesAfterItsDurationAndThenCompletes) {
    auto screen = UIView::make({0, 0, 375, 667});
    std::vector<bool> completions;
    auto toast = Toast::show(screen, "Thank you for submitting your snapshot", 1.0,
                             [&](bool tapped) { completions.push_back(tapped); });
    EXPECT_EQ(toast->superview(), screen);
    EXPECT_EQ(toast->text(), "Thank you for submitting your snapshot");
    queue().advance(0.99);
    EXPECT_TRUE(completions.empty());
    queue().advance(0.01);
    EXPECT_EQ(completions, (std::vector<bool>{false}));
    EXPECT_EQ(toast->superview(), nullptr);
    EXPECT_FALSE(toast->isShowing());
}

TEST_F(TimerAndToastTest, ATappedToastLeavesAtOnceAndCompletesOnce) {
    auto screen = UIView::make({0, 0, 375, 667});
    std::vector<bool> completions;
    auto toast = Toast::show(screen, "Oops!", 1.0, [&](bool tapped) { completions.push_back(tapped); });
    EXPECT_TRUE(UserInput::tap(toast));
    EXPECT_EQ(completions, (std::vector<bool>{true}));
    EXPECT_EQ(toast->superview(), nullptr);
    // This passes the toast's own end at one second, which must not complete it again after the
    // tap.
    queue().advance(2);
    EXPECT_EQ(completions.size(), 1u);
}

}  // namespace
