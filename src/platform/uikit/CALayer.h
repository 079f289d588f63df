#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/ModelObject.h"
#include "platform/uikit/UIColor.h"

namespace uikit {

class UIView;

// The drawing layer behind a view, or a free sublayer: border, corners, shadow and background, with
// the platform's defaults (black border and shadow colours, shadow offset (0, -3), radius 3,
// opacity 0). Sublayers are held strongly; the superlayer and the backed view weakly.
class CALayer : public ModelObject {
  public:
    CALayer() = default;
    static std::shared_ptr<CALayer> make() { return std::make_shared<CALayer>(); }

    CGRect frame() const { return frame_; }
    void setFrame(CGRect frame);
    CGRect bounds() const { return {0, 0, frame_.size.width, frame_.size.height}; }

    std::optional<UIColor> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<UIColor> color);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    UIColor borderColor() const { return borderColor_; }
    void setBorderColor(UIColor color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);

    UIColor shadowColor() const { return shadowColor_; }
    void setShadowColor(UIColor color);
    float shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(float opacity);
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize offset);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double radius);

    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<CALayer> superlayer() const { return superlayer_.lock(); }
    void addSublayer(std::shared_ptr<CALayer> layer);
    // Index 0 is the back; an index past the end appends.
    void insertSublayer(std::shared_ptr<CALayer> layer, std::size_t index);
    void removeFromSuperlayer();

    // The view this layer backs; null for a free layer.
    std::shared_ptr<UIView> view() const { return view_.lock(); }

  private:
    friend class UIView;

    CGRect frame_;
    std::optional<UIColor> backgroundColor_;
    double borderWidth_ = 0;
    UIColor borderColor_ = UIColor::black();
    double cornerRadius_ = 0;
    bool masksToBounds_ = false;
    UIColor shadowColor_ = UIColor::black();
    float shadowOpacity_ = 0;
    CGSize shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    std::weak_ptr<CALayer> superlayer_;
    std::weak_ptr<UIView> view_;
};

}  // namespace uikit
