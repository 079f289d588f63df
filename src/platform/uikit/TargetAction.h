#pragma once

#include <functional>
#include <memory>

namespace uikit {

// One target-action pair as controls, gesture recognisers and timers keep it: the target is held
// weakly, and the action runs only while the target lives. An entry made without a target always
// runs.
template <class Sender>
class TargetAction {
  public:
    using Action = std::function<void(Sender&)>;

    TargetAction(std::weak_ptr<const void> target, Action action)
        : target_(std::move(target)), hasTarget_(true), action_(std::move(action)) {}
    explicit TargetAction(Action action) : action_(std::move(action)) {}

    // Runs the action unless its target is gone; answers whether it ran.
    bool invoke(Sender& sender) const {
        if (!action_) return false;
        if (hasTarget_) {
            auto alive = target_.lock();
            if (!alive) return false;
            action_(sender);  // `alive` keeps the target up for the duration of the call
            return true;
        }
        action_(sender);
        return true;
    }

  private:
    std::weak_ptr<const void> target_;
    bool hasTarget_ = false;
    Action action_;
};

}  // namespace uikit
