#pragma once

#include <memory>

#include "platform/uikit/UIGestureRecognizer.h"

namespace uikit {

// Recognises a swipe in one of its directions (a bit set); the default is a swipe to the right.
class UISwipeGestureRecognizer : public UIGestureRecognizer {
  public:
    enum Direction : unsigned { right = 1u << 0, left = 1u << 1, up = 1u << 2, down = 1u << 3 };

    UISwipeGestureRecognizer() = default;
    static std::shared_ptr<UISwipeGestureRecognizer> make(std::weak_ptr<const void> target, Action action) {
        auto r = std::make_shared<UISwipeGestureRecognizer>();
        r->addTarget(std::move(target), std::move(action));
        return r;
    }

    unsigned direction() const { return direction_; }
    void setDirection(unsigned direction);

  private:
    unsigned direction_ = right;
};

}  // namespace uikit
