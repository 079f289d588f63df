#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UILabel.h"

namespace uikit {

// A transient message over a view: a label near the bottom of the view that goes away after its
// duration on the main queue's clock, or earlier when tapped. The completion runs once, when the
// toast is gone, and hears whether it was tapped away. Its box holds kMaxLines lines of its font
// with kTextInset around them; a longer text is cut with an ellipsis, never drawn past the box.
class Toast : public UILabel {
  public:
    using Completion = std::function<void(bool didTap)>;
    static constexpr double kDefaultDuration = 3.0;
    static constexpr double kFontSize = 15;
    static constexpr int kMaxLines = 2;
    // Room between the text and the box's edges: clear of its rounded corners at the sides, and of
    // its top and bottom.
    static constexpr double kTextInset = 14;
    static constexpr double kTextInsetVertical = 10;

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
