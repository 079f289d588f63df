#pragma once

#include <functional>
#include <memory>

namespace uikit {

// A timer on the main queue's clock. A repeating timer fires every `interval` seconds after it was
// scheduled (interval, 2 × interval, …) until it is invalidated; a one-shot timer fires once and
// then is invalid. While valid the main queue keeps the timer alive, so the caller need not hold
// it. Intervals below 0.1 ms are raised to 0.1 ms, as the platform does.
class Timer : public std::enable_shared_from_this<Timer> {
  public:
    using Block = std::function<void(Timer&)>;
    static constexpr double kMinimumInterval = 0.0001;

    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);

    // Runs the block now; a one-shot timer is then invalid. Nothing for an invalid timer.
    void fire();
    void invalidate() { valid_ = false; }
    bool isValid() const { return valid_; }
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }

    struct Private {};
    Timer(Private, double interval, bool repeats, Block block)
        : interval_(interval), repeats_(repeats), block_(std::move(block)) {}

  private:
    void scheduleNext();
    void tick();

    double interval_;
    bool repeats_;
    Block block_;
    bool valid_ = true;
};

}  // namespace uikit
