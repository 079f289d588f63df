#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

namespace uikit {

// A view whose content can be larger than itself. The model keeps the scroll state; the presenter
// scrolls. The content offset is the content's point shown at the view's top left.
//
// As on the phone, the part of a screen's scroll view that a shown bar covers is added to its inset
// (`adjustedContentInset`) by the container that shows the bar, and a scroll view at rest moves
// with it, so its content starts below the bar; the screen's own `contentInset` comes on top.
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
    // contentInset plus what the bars over the view cover.
    UIEdgeInsets adjustedContentInset() const;
    // For the container that shows bars over the view: how much of its top they cover.
    void setBarInset(double top);
    CGPoint contentOffset() const { return contentOffset_; }
    void setContentOffset(CGPoint offset, bool animated = false);
    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize size);

    CGPoint contentOrigin() const override { return contentOffset_; }

  private:
    UIEdgeInsets contentInset_;
    UIEdgeInsets indicatorInsets_;
    double barInset_ = 0;
    CGPoint contentOffset_;
    CGSize contentSize_;
};

}  // namespace uikit
