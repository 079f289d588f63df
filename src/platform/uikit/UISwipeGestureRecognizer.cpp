/*
 * Stores the set of directions and calls didChange only when the bits differ.
 */
#include "platform/uikit/UISwipeGestureRecognizer.h"

namespace uikit {

void UISwipeGestureRecognizer::setDirection(unsigned direction) {
    if (direction_ == direction) return;
    direction_ = direction;
    didChange("direction");
}

}  // namespace uikit
