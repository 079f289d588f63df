/*
 * Keeps a spinner's hidden flag in step with its animation state, reporting real changes through
 * didChange.
 */
#include "platform/uikit/UIActivityIndicatorView.h"

namespace uikit {

UIActivityIndicatorView::UIActivityIndicatorView(CGRect frame, Style style) : UIView(frame), style_(style) {
    // A new spinner is stopped and hides when stopped, so it starts hidden.
    setHidden(true);
}

void UIActivityIndicatorView::setStyle(Style style) {
    if (style_ == style) return;
    style_ = style;
    didChange("style");
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides) {
    if (hidesWhenStopped_ == hides) return;
    hidesWhenStopped_ = hides;
    didChange("hidesWhenStopped");
    // Turning the option off leaves visibility alone: a hidden spinner stays hidden.
    if (hides && !animating_) setHidden(true);
}

void UIActivityIndicatorView::startAnimating() {
    // Done before the early return, so starting again also shows a spinner hidden meanwhile.
    if (hidesWhenStopped_) setHidden(false);
    if (animating_) return;
    animating_ = true;
    didChange("animating");
}

void UIActivityIndicatorView::stopAnimating() {
    if (hidesWhenStopped_) setHidden(true);
    if (!animating_) return;
    animating_ = false;
    didChange("animating");
}

}  // namespace uikit
