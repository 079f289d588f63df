#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIView.h"

namespace uikit {

// The bar at the top of a navigation controller: 44 points high, under the 20-point status bar.
class UINavigationBar : public UIView {
  public:
    static constexpr CGRect kFrame{0, 20, 375, 44};

    UINavigationBar() : UIView(kFrame) {}

    // The hairline under the bar: an image name, "" for an empty image, nothing for the default.
    const std::optional<std::string>& shadowImage() const { return shadowImage_; }
    void setShadowImage(std::optional<std::string> image);

  private:
    std::optional<std::string> shadowImage_;
};

}  // namespace uikit
