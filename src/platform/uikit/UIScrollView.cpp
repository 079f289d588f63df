/*
 * Stores the scroll state; setters ignore an equal value and otherwise report the change.
 */
#include "platform/uikit/UIScrollView.h"

namespace uikit {

void UIScrollView::setContentInset(UIEdgeInsets insets) {
    if (contentInset_ == insets) return;
    contentInset_ = insets;
    didChange("contentInset");
}

UIEdgeInsets UIScrollView::adjustedContentInset() const {
    auto insets = contentInset_;
    insets.top += barInset_;
    return insets;
}

void UIScrollView::setBarInset(double top) {
    if (barInset_ == top) return;
    // Must be read before barInset_ changes. With a content inset of 10 and the bar inset going
    // from 0 to 44, an offset of -10 counts as resting and becomes -54, while content scrolled to
    // 120 stays there.
    const double restingY = -adjustedContentInset().top;
    barInset_ = top;
    didChange("adjustedContentInset");
    // Content resting at its top stays at the top of what shows.
    if (contentOffset_.y == restingY) setContentOffset({contentOffset_.x, -adjustedContentInset().top});
}

void UIScrollView::setScrollIndicatorInsets(UIEdgeInsets insets) {
    if (indicatorInsets_ == insets) return;
    indicatorInsets_ = insets;
    didChange("scrollIndicatorInsets");
}

void UIScrollView::setContentOffset(CGPoint offset, bool /*animated*/) {
    if (contentOffset_ == offset) return;
    contentOffset_ = offset;
    didChange("contentOffset");
}

void UIScrollView::setContentSize(CGSize size) {
    if (contentSize_ == size) return;
    contentSize_ = size;
    didChange("contentSize");
}

}  // namespace uikit
