#pragma once

#include <memory>

#include "platform/uikit/ModelObject.h"
#include "platform/uikit/UIView.h"

namespace uikit {

// Where a popover presentation points to. Only controllers presented with the popover style have
// one (a share sheet on a phone does not).
class UIPopoverPresentationController : public ModelObject {
  public:
    UIPopoverPresentationController() = default;

    std::shared_ptr<UIView> sourceView() const { return sourceView_.lock(); }
    void setSourceView(const std::shared_ptr<UIView>& view) {
        sourceView_ = view;
        didChange("sourceView");
    }

  private:
    std::weak_ptr<UIView> sourceView_;
};

}  // namespace uikit
