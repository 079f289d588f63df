#pragma once

#include <memory>
#include <string>

#include "identity/AlertDelegate.h"
#include "identity/RegisterPreCheckDelegate.h"
#include "identity/RegisterService.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextFieldDelegate.h"
#include "platform/uikit/UIViewController.h"
#include "signin/FormLayout.h"

// The fallback step of registration when the first eligibility pre-check did not accept the
// person: the date of birth is picked with a date picker, written into the person the
// registration service holds, and the pre-check runs again with it. Accepted: on to the phone
// screen ("VerifyPhoneSegue"). Refused: a fixed message that the service is not offered to the
// person's department; the person may pick another date and try again.
//
// Every appearance clears the message and registers the screen again as the registration
// service's alert and pre-check delegate.
class VerifyDOBViewController : public uikit::UIViewController,
                                public uikit::UITextFieldDelegate,
                                public RegisterPreCheckDelegate,
                                public AlertDelegate {
  public:
    static constexpr const char* kVerifyPhoneSegue = "VerifyPhoneSegue";
    static constexpr const char* kProgressMessage = "Verifying...";
    static constexpr const char* kMissingDateMessage = "Please enter your date of birth";
    static constexpr const char* kNotAvailableMessage =
        "Hi, Quillmoret isn't available in your department. Please contact HR for more info!";
    static constexpr uikit::UIColor kIdleBorderColor = FormLayout::kIdleBorderColor;
    static constexpr uikit::UIColor kEditingBorderColor = FormLayout::kEditingBorderColor;

    VerifyDOBViewController() = default;

    // The calendar day of `date` in the device's time zone (the process's TZ), as "yyyy-MM-dd" in
    // ASCII digits whatever the locale. The day the person saw on the wheels is the day sent: an
    // evening pick west of Greenwich must not turn into the next day.
    static std::string birthdateText(uikit::UIDatePicker::Date date);

    std::shared_ptr<uikit::UITextField> activeField() const { return activeField_; }
    std::shared_ptr<RegisterService> registerService() const { return registerService_; }

    // ---- Outlets, held weakly (the view tree owns them).
    std::shared_ptr<uikit::UILabel> dateText() const { return dateText_.lock(); }
    std::shared_ptr<uikit::UITextField> dateField() const { return dateField_.lock(); }
    std::shared_ptr<uikit::UILabel> errorLabel() const { return errorLabel_.lock(); }
    std::shared_ptr<uikit::UIButton> verifyButton() const { return verifyButton_.lock(); }

    virtual void showError(const std::string& errorText);
    virtual void hideError();

    // ---- Actions
    // The date field started editing: a fresh date picker (on today's date) becomes its input view.
    virtual void textFieldEditing(uikit::ModelObject* sender);
    // The picker's wheels moved: the field shows the picked day.
    virtual void datePickerValueChanged(uikit::UIDatePicker& sender);
    // Stores the date in the person and runs the pre-check again.
    virtual void verify(uikit::ModelObject* sender);

    // ---- Text-field delegate (the date field)
    bool textFieldShouldReturn(uikit::UITextField& textField) override;
    void textFieldDidBeginEditing(uikit::UITextField& textField) override;
    void textFieldDidEndEditing(uikit::UITextField& textField) override;

    // ---- Service callbacks (any thread; handled on the main queue)
    void handleRegistrationPreCheck() override;
    void handleRegistrationPreCheckError() override;
    // The check got no answer: the person is told to try again, not that the service refuses them.
    void handleRegistrationPreCheckUnreachable() override;
    // Main thread, from inside validateDOB.
    void showAlert() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    void initService();

    std::shared_ptr<uikit::UITextField> activeField_;
    std::shared_ptr<RegisterService> registerService_;

    std::weak_ptr<uikit::UILabel> dateText_;
    std::weak_ptr<uikit::UITextField> dateField_;
    std::weak_ptr<uikit::UILabel> errorLabel_;
    std::weak_ptr<uikit::UIButton> verifyButton_;
};
