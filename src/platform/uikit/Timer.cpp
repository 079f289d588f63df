/*
 * Runs a block after a delay by posting ticks to the main queue, each repeating tick posting its
 * successor. Invalidating does not withdraw a posted tick; the tick finds the timer invalid and
 * does nothing.
 */
#include "platform/uikit/Timer.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"

namespace uikit {

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
    auto timer =
        std::make_shared<Timer>(Private{}, std::max(interval, kMinimumInterval), repeats, std::move(block));
    timer->scheduleNext();
    return timer;
}

void Timer::scheduleNext() {
    auto self = shared_from_this();
    dispatch::postToMainAfter(interval_, [self] { self->tick(); });
}

void Timer::tick() {
    if (!valid_) return;
    if (repeats_) scheduleNext();  // before the block, which may invalidate this timer
    fire();
}

void Timer::fire() {
    if (!valid_) return;
    // Keeps the timer alive should the block drop the last other reference.
    auto self = shared_from_this();
    if (block_) block_(*this);
    if (!repeats_) valid_ = false;
}

}  // namespace uikit
