#pragma once

#include <memory>

#include "platform/uikit/CGGeometry.h"

namespace uikit {

// The phone's screen: 375 × 667 points at two pixels per point.
class UIScreen {
  public:
    static constexpr CGRect kBounds{0, 0, 375, 667};

    static std::shared_ptr<UIScreen> main() {
        static const auto screen = std::make_shared<UIScreen>();
        return screen;
    }
    CGRect bounds() const { return kBounds; }
    double scale() const { return 2.0; }
};

}  // namespace uikit
