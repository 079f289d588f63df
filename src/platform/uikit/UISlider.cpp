/*
 * Keeps minimum, value and maximum in order whichever of them is set.
 */
#include "platform/uikit/UISlider.h"

#include <algorithm>

namespace uikit {

void UISlider::setValue(float value, bool /*animated*/) {
    value = std::clamp(value, minimum_, std::max(minimum_, maximum_));
    if (value_ == value) return;
    value_ = value;
    didChange("value");
}

void UISlider::setMinimumValue(float minimum) {
    minimum_ = minimum;
    // The new bound wins and drags the other along: minimum 3 on a range of 0 to 1 gives 3 to 3,
    // and setValue then lifts the value to 3.
    if (maximum_ < minimum_) maximum_ = minimum_;
    didChange("minimumValue");
    setValue(value_);
}

void UISlider::setMaximumValue(float maximum) {
    maximum_ = maximum;
    if (minimum_ > maximum_) minimum_ = maximum_;
    didChange("maximumValue");
    setValue(value_);
}

}  // namespace uikit
