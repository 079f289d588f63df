/*
 * Declares a view holding a style, an animation flag and the rule linking that flag to visibility.
 * Starting and stopping touch the view's hidden state only while the rule is on; with it off,
 * visibility is left to the caller.
 */
#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

namespace uikit {

// A spinner. With hidesWhenStopped (the default) it is hidden while stopped and shown while
// animating.
class UIActivityIndicatorView : public UIView {
  public:
    enum class Style { whiteLarge, white, gray, medium, large };

    explicit UIActivityIndicatorView(CGRect frame = {}, Style style = Style::white);
    static std::shared_ptr<UIActivityIndicatorView> make(CGRect frame = {}, Style style = Style::white) {
        return std::make_shared<UIActivityIndicatorView>(frame, style);
    }

    Style style() const { return style_; }
    void setStyle(Style style);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    bool isAnimating() const { return animating_; }
    void startAnimating();
    void stopAnimating();

  private:
    Style style_;
    bool hidesWhenStopped_ = true;
    // Tracked apart from the hidden state, so a spinner can be stopped yet visible.
    bool animating_ = false;
};

}  // namespace uikit
