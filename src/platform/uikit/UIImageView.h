#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIView.h"

namespace uikit {

// An image by asset name. Image views do not take touches by default.
class UIImageView : public UIView {
  public:
    explicit UIImageView(CGRect frame = {}) : UIView(frame) { setUserInteractionEnabled(false); }
    static std::shared_ptr<UIImageView> make(CGRect frame = {}) {
        return std::make_shared<UIImageView>(frame);
    }

    const std::optional<std::string>& image() const { return image_; }
    void setImage(std::optional<std::string> image) {
        if (image_ == image) return;
        image_ = std::move(image);
        didChange("image");
    }

  private:
    std::optional<std::string> image_;
};

}  // namespace uikit
