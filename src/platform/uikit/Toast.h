#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UILabel.h"

namespace uikit {

// A transient message over a view: a label near the bottom of the view that goes away after its
// duration on the main queue's clock, or earlier when tapped. The completion runs once, when the
// toast is gone, and hears whether it was tapped away.
class Toast : public UILabel {
  public:
    using Completion = std::function<void(bool didTap)>;
    static constexpr double kDefaultDuration = 3.0;

    static std::shared_ptr<Toast> show(const std::shared_ptr<UIView>& view, std::string message,
                                       double duration = kDefaultDuration, Completion completion = {});

    double duration() const { return duration_; }
    bool isShowing() const { return !done_; }

    Toast(CGRect frame, double duration, Completion completion);

  private:
    void finish(bool tapped);

    double duration_;
    Completion completion_;
    bool done_ = false;
};

}  // namespace uikit
