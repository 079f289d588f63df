#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

namespace uikit {

// A view whose content can be larger than itself. The model keeps the scroll state; the presenter
// scrolls.
class UIScrollView : public UIView {
  public:
    explicit UIScrollView(CGRect frame = {}) : UIView(frame) {}
    static std::shared_ptr<UIScrollView> make(CGRect frame = {}) {
        return std::make_shared<UIScrollView>(frame);
    }

    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets insets);
    UIEdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(UIEdgeInsets insets);
    CGPoint contentOffset() const { return contentOffset_; }
    void setContentOffset(CGPoint offset, bool animated = false);
    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize size);

  private:
    UIEdgeInsets contentInset_;
    UIEdgeInsets indicatorInsets_;
    CGPoint contentOffset_;
    CGSize contentSize_;
};

}  // namespace uikit
