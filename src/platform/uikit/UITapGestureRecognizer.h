#pragma once

#include <memory>

#include "platform/uikit/UIGestureRecognizer.h"

namespace uikit {

// Recognises a tap on its view or on a view inside it that is not a control.
class UITapGestureRecognizer : public UIGestureRecognizer {
  public:
    UITapGestureRecognizer() = default;
    static std::shared_ptr<UITapGestureRecognizer> make(std::weak_ptr<const void> target, Action action) {
        auto r = std::make_shared<UITapGestureRecognizer>();
        r->addTarget(std::move(target), std::move(action));
        return r;
    }

    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int taps) { taps_ = taps; }

  private:
    int taps_ = 1;
};

}  // namespace uikit
