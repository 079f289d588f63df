#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/ModelObject.h"
#include "platform/uikit/TargetAction.h"

namespace uikit {

class UIView;

// A recogniser attached to a view. When user input (UserInput) recognises its gesture, each
// target-action pair runs once, in the order added; targets are held weakly.
class UIGestureRecognizer : public ModelObject {
  public:
    using Action = std::function<void(UIGestureRecognizer&)>;

    void addTarget(std::weak_ptr<const void> target, Action action);
    void addAction(Action action);

    std::shared_ptr<UIView> view() const { return view_.lock(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Kept for the presenter; in this model a control under the touch always takes its own taps.
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels);

  protected:
    UIGestureRecognizer() = default;

  private:
    friend class UIView;
    friend class UserInput;
    // Runs every action; false when the recogniser is disabled.
    bool recognize();

    std::weak_ptr<UIView> view_;
    std::vector<TargetAction<UIGestureRecognizer>> actions_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
};

}  // namespace uikit
