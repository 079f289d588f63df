#include "shell/CheckboxButton.h"

void CheckboxButton::setChecked(bool checked) {
    genericTag_ = checked;
    setImage();
}

void CheckboxButton::toggle() {
    genericTag_ = genericTag_ ? !*genericTag_ : true;
    setImage();
}

void CheckboxButton::setImage() {
    // With no state yet there is nothing to draw; the storyboard's image stays.
    if (!genericTag_) return;
    UIButton::setImage(*genericTag_ ? kCheckedImage : kUncheckedImage, uikit::UIControl::normal);
    // Only the picture shows the state; a screen reader is told it too.
    setAccessibilitySelected(*genericTag_);
}
