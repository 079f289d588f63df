#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/CALayer.h"

namespace uikit {

// A layer filled with a gradient. Without locations the colours are spread evenly; the default
// start and end points, (0.5, 0) and (0.5, 1), run from the top edge to the bottom edge.
class CAGradientLayer : public CALayer {
  public:
    CAGradientLayer() = default;
    static std::shared_ptr<CAGradientLayer> make() { return std::make_shared<CAGradientLayer>(); }

    const std::vector<UIColor>& colors() const { return colors_; }
    void setColors(std::vector<UIColor> colors);
    const std::optional<std::vector<double>>& locations() const { return locations_; }
    void setLocations(std::optional<std::vector<double>> locations);
    CGPoint startPoint() const { return startPoint_; }
    void setStartPoint(CGPoint point);
    CGPoint endPoint() const { return endPoint_; }
    void setEndPoint(CGPoint point);

  private:
    std::vector<UIColor> colors_;
    std::optional<std::vector<double>> locations_;
    CGPoint startPoint_{0.5, 0};
    CGPoint endPoint_{0.5, 1};
};

}  // namespace uikit
