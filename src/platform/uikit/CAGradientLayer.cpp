/*
 * Stores a gradient's colours, stops and end points, and reports a property by name through
 * didChange only when its value differs.
 */
#include "platform/uikit/CAGradientLayer.h"

namespace uikit {

void CAGradientLayer::setColors(std::vector<UIColor> colors) {
    if (colors_ == colors) return;
    colors_ = std::move(colors);
    didChange("colors");
}

void CAGradientLayer::setLocations(std::optional<std::vector<double>> locations) {
    // No locations and an empty list compare as different, so going from one to the other counts
    // as a change.
    if (locations_ == locations) return;
    locations_ = std::move(locations);
    didChange("locations");
}

void CAGradientLayer::setStartPoint(CGPoint point) {
    if (startPoint_ == point) return;
    startPoint_ = point;
    didChange("startPoint");
}

void CAGradientLayer::setEndPoint(CGPoint point) {
    if (endPoint_ == point) return;
    endPoint_ = point;
    didChange("endPoint");
}

}  // namespace uikit
