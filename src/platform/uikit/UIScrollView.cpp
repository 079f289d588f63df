#include "platform/uikit/UIScrollView.h"

namespace uikit {

void UIScrollView::setContentInset(UIEdgeInsets insets) {
    if (contentInset_ == insets) return;
    contentInset_ = insets;
    didChange("contentInset");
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
