#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/uikit/UIControl.h"

namespace uikit {

// A picker of an instant, shown by wheels in the device's time zone. It starts on the current
// instant; its date always lies between the minimum and maximum, when they are set. Turning the
// wheels (UserInput) sends valueChanged; setting the date by code does not.
class UIDatePicker : public UIControl {
  public:
    using Date = std::chrono::system_clock::time_point;
    enum class Mode { time, date, dateAndTime, countDownTimer };

    explicit UIDatePicker(CGRect frame = {});
    static std::shared_ptr<UIDatePicker> make(CGRect frame = {}) {
        return std::make_shared<UIDatePicker>(frame);
    }

    Mode datePickerMode() const { return mode_; }
    void setDatePickerMode(Mode mode);
    Date date() const { return date_; }
    void setDate(Date date, bool animated = false);
    const std::optional<Date>& minimumDate() const { return minimum_; }
    void setMinimumDate(std::optional<Date> date);
    const std::optional<Date>& maximumDate() const { return maximum_; }
    void setMaximumDate(std::optional<Date> date);

  private:
    Date clamped(Date date) const;

    Mode mode_ = Mode::dateAndTime;
    Date date_;
    std::optional<Date> minimum_;
    std::optional<Date> maximum_;
};

}  // namespace uikit
