/*
 * Keeps the picker's date within its optional limits. Every later change of the date goes through
 * setDate, which clamps it and reports only a real change.
 */
#include "platform/uikit/UIDatePicker.h"

namespace uikit {

UIDatePicker::UIDatePicker(CGRect frame) : UIControl(frame), date_(std::chrono::system_clock::now()) {}

void UIDatePicker::setDatePickerMode(Mode mode) {
    if (mode_ == mode) return;
    mode_ = mode;
    didChange("datePickerMode");
}

UIDatePicker::Date UIDatePicker::clamped(Date date) const {
    if (minimum_ && date < *minimum_) date = *minimum_;
    // Tested last, so the maximum wins if the limits cross.
    if (maximum_ && date > *maximum_) date = *maximum_;
    return date;
}

void UIDatePicker::setDate(Date date, bool /*animated*/) {
    date = clamped(date);
    if (date_ == date) return;
    date_ = date;
    didChange("date");
}

void UIDatePicker::setMinimumDate(std::optional<Date> date) {
    minimum_ = date;
    didChange("minimumDate");
    // Setting the current date again moves it inside the new limit: with 10:00 chosen, a minimum
    // of 12:00 makes it 12:00.
    setDate(date_);
}

void UIDatePicker::setMaximumDate(std::optional<Date> date) {
    maximum_ = date;
    didChange("maximumDate");
    setDate(date_);
}

}  // namespace uikit
