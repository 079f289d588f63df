#pragma once

#include <memory>
#include <string>

#include "core/RegisterError.h"
#include "identity/AlertDelegate.h"
#include "identity/RegisterPreCheckDelegate.h"
#include "identity/RegisterService.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "shell/RootViewController.h"
#include "signin/FormLayout.h"

// The first step of registration: first name, last name, the last four digits of the social
// security number and an e-mail address. Next has the registration service check the four texts;
// every failing field shows its own message at once. A passing check keeps the person with the
// service and sends the eligibility pre-check: an eligible person goes on to the phone screen
// ("VerifyPhoneSegue"), anyone else to the date-of-birth screen ("VerifyDOBSegue"), which repeats
// the check with the birth date. The terms link opens the terms of service ("TermsSegue").
//
// Every appearance clears the messages and registers the screen again as the service's alert and
// pre-check delegate, taking them back from the date-of-birth screen.
class CreateAccountViewController : public RootViewController,
                                    public RegisterPreCheckDelegate,
                                    public AlertDelegate {
  public:
    static constexpr const char* kVerifyPhoneSegue = "VerifyPhoneSegue";
    static constexpr const char* kVerifyDOBSegue = "VerifyDOBSegue";
    static constexpr const char* kTermsSegue = "TermsSegue";
    static constexpr const char* kProgressMessage = "Registering...";

    static constexpr const char* kFirstNameMessage = "First name is blank.";
    static constexpr const char* kLastNameMessage = "Last name is blank.";
    static constexpr const char* kSSNMessage = "Please enter the last 4 digits of your SSN.";
    static constexpr const char* kEmailMessage = "Please enter valid email.";
    // The button of the alert that says the pre-check got no answer.
    static constexpr const char* kUnreachableDismissTitle = "OK";

    static constexpr uikit::UIColor kIdleBorderColor = FormLayout::kIdleBorderColor;
    static constexpr uikit::UIColor kEditingBorderColor = FormLayout::kEditingBorderColor;
    // Most characters the SSN field holds.
    static constexpr std::size_t kSSNLimit = 4;

    // Gaps the error lines open (shown) and close (hidden) in the form's layout.
    static constexpr double kNameErrorShown = 4.0;
    static constexpr double kNameErrorHidden = -11.0;
    static constexpr double kSSNErrorShown = 4.0;
    static constexpr double kSSNErrorHidden = -11.0;
    static constexpr double kButtonEmailShown = 30.0;
    static constexpr double kButtonEmailHidden = 15.0;
    static constexpr double kEmailBottomShown = 4.0;
    static constexpr double kEmailBottomHidden = 19.0;

    CreateAccountViewController() = default;

    std::shared_ptr<RegisterService> registerService() const { return registerService_; }

    // ---- Outlets, held weakly (the view tree owns them).
    std::shared_ptr<uikit::UILabel> firstnameLabel() const { return firstnameLabel_.lock(); }
    std::shared_ptr<uikit::UITextField> firstnameText() const { return firstnameText_.lock(); }
    std::shared_ptr<uikit::UILabel> firstnameError() const { return firstnameError_.lock(); }
    std::shared_ptr<uikit::UILabel> lastnameLabel() const { return lastnameLabel_.lock(); }
    std::shared_ptr<uikit::UITextField> lastnameText() const { return lastnameText_.lock(); }
    std::shared_ptr<uikit::UILabel> lastnameError() const { return lastnameError_.lock(); }
    std::shared_ptr<uikit::UILabel> ssnLabel() const { return ssnLabel_.lock(); }
    std::shared_ptr<uikit::UITextField> ssnText() const { return ssnText_.lock(); }
    std::shared_ptr<uikit::UILabel> ssnError() const { return ssnError_.lock(); }
    std::shared_ptr<uikit::UILabel> emailLabel() const { return emailLabel_.lock(); }
    std::shared_ptr<uikit::UITextField> emailText() const { return emailText_.lock(); }
    std::shared_ptr<uikit::UILabel> emailError() const { return emailError_.lock(); }
    std::shared_ptr<uikit::UIButton> createButton() const { return createButton_.lock(); }
    std::shared_ptr<uikit::UIButton> termsButton() const { return termsButton_.lock(); }
    std::shared_ptr<uikit::NSLayoutConstraint> errorSSNConstraint() const {
        return errorSSNConstraint_.lock();
    }
    std::shared_ptr<uikit::NSLayoutConstraint> errorEmailTopConstraint() const {
        return errorEmailTopConstraint_.lock();
    }
    std::shared_ptr<uikit::NSLayoutConstraint> buttonEmailConstraint() const {
        return buttonEmailConstraint_.lock();
    }
    std::shared_ptr<uikit::NSLayoutConstraint> errorEmailBottomConstraint() const {
        return errorEmailBottomConstraint_.lock();
    }

    // Shows `errorText` in `errorType` (one of the four error labels) and opens that field's gap.
    virtual void showError(const std::shared_ptr<uikit::UILabel>& errorType, const std::string& errorText);
    // Hides every error line that shows something and closes its gap.
    virtual void hideError();

    // ---- Text-field delegate (the four fields)
    void textFieldDidBeginEditing(uikit::UITextField& textField) override;
    // Also moves the focus on to the field tagged one higher, so the form is filled in order.
    void textFieldDidEndEditing(uikit::UITextField& textField) override;
    // Keeps the SSN field at four characters; an edit that would go past that is refused whole.
    bool shouldChangeCharactersIn(uikit::UITextField& textField, uikit::NSRange range,
                                  const std::string& replacementString) override;

    // ---- Actions
    virtual void nextStepButtonPressed(uikit::ModelObject* sender);
    virtual void termsOfServiceButtonPressed(uikit::ModelObject* sender);

    // ---- Service callbacks (any thread; handled on the main queue)
    void handleRegistrationPreCheck() override;
    void handleRegistrationPreCheckError() override;
    // The check got no answer: the screen stays, with an alert that says so, rather than going on
    // to the date-of-birth check as after a refusal.
    void handleRegistrationPreCheckUnreachable() override;
    // Main thread, from inside validatePII.
    void showAlert() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    void initService();
    void showRegisterErrors(RegisterError errors);
    // Takes the progress alert down, then performs `segue`.
    void leaveBy(const char* segue);

    std::shared_ptr<RegisterService> registerService_;

    std::weak_ptr<uikit::UILabel> firstnameLabel_;
    std::weak_ptr<uikit::UITextField> firstnameText_;
    std::weak_ptr<uikit::UILabel> firstnameError_;
    std::weak_ptr<uikit::UILabel> lastnameLabel_;
    std::weak_ptr<uikit::UITextField> lastnameText_;
    std::weak_ptr<uikit::UILabel> lastnameError_;
    std::weak_ptr<uikit::UILabel> ssnLabel_;
    std::weak_ptr<uikit::UITextField> ssnText_;
    std::weak_ptr<uikit::UILabel> ssnError_;
    std::weak_ptr<uikit::UILabel> emailLabel_;
    std::weak_ptr<uikit::UITextField> emailText_;
    std::weak_ptr<uikit::UILabel> emailError_;
    std::weak_ptr<uikit::UIButton> createButton_;
    std::weak_ptr<uikit::UIButton> termsButton_;
    std::weak_ptr<uikit::NSLayoutConstraint> errorSSNConstraint_;
    std::weak_ptr<uikit::NSLayoutConstraint> errorEmailTopConstraint_;
    std::weak_ptr<uikit::NSLayoutConstraint> buttonEmailConstraint_;
    std::weak_ptr<uikit::NSLayoutConstraint> errorEmailBottomConstraint_;
};
