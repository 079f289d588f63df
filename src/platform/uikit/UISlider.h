#pragma once

#include <memory>

#include "platform/uikit/UIControl.h"

namespace uikit {

// A value between a minimum and a maximum (0 and 1 by default), always kept inside them. Moving the
// thumb (UserInput) sends valueChanged; setting the value by code does not.
class UISlider : public UIControl {
  public:
    explicit UISlider(CGRect frame = {}) : UIControl(frame) {}
    static std::shared_ptr<UISlider> make(CGRect frame = {}) { return std::make_shared<UISlider>(frame); }

    float value() const { return value_; }
    void setValue(float value, bool animated = false);
    float minimumValue() const { return minimum_; }
    void setMinimumValue(float minimum);
    float maximumValue() const { return maximum_; }
    void setMaximumValue(float maximum);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }
    // How many of the units its accessibility value is said in one unit of the slider stands for (a
    // slider of thousands whose value reads "$26,000": 1000). An assistive technology is told the
    // value and the range in that unit.
    double accessibilityValueScale() const { return valueScale_; }
    void setAccessibilityValueScale(double scale) { valueScale_ = scale > 0 ? scale : 1; }

  private:
    float minimum_ = 0;
    float maximum_ = 1;
    float value_ = 0;
    bool continuous_ = true;
    double valueScale_ = 1;
};

}  // namespace uikit
