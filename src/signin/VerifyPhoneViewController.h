#pragma once

#include <memory>
#include <string>

#include "identity/AlertDelegate.h"
#include "identity/ConfirmRegisterService.h"
#include "identity/RegisterService.h"
#include "identity/RegistrationDelegate.h"
#include "platform/uikit/NSRange.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "shell/RootViewController.h"
#include "signin/FormLayout.h"

// The last step of registration: the person's US phone number, which formats itself while typed
// ("+1 (555) 123-4567" or "(555) 123-4567"). Sign-up makes its ten national digits the person's
// user name and phone, generates a fresh password and has the registration service sign the
// person up with the user pool. A new or still unconfirmed sign-up goes on to the code screen
// ("confirmRegisterSegue", handing over the user name, the password and the phone as displayed
// through the registration-confirmation service); an already confirmed one returns to the first
// screen of the stack; a refusal shows the service's message under the field.
//
// Every appearance registers the screen again as the registration service's alert and
// registration delegate. Outcomes arrive on a worker thread and are handled on the main queue; the
// progress alert comes down in every branch, and a segue or pop waits until it is gone.
class VerifyPhoneViewController : public RootViewController,
                                  public RegistrationDelegate,
                                  public AlertDelegate {
  public:
    static constexpr const char* kConfirmRegisterSegue = "confirmRegisterSegue";
    static constexpr const char* kProgressMessage = "Verifying...";
    static constexpr const char* kIncompleteMessage = "This phone number is incomplete.";
    static constexpr uikit::UIColor kIdleBorderColor = FormLayout::kIdleBorderColor;
    static constexpr uikit::UIColor kEditingBorderColor = FormLayout::kEditingBorderColor;

    VerifyPhoneViewController() = default;

    std::shared_ptr<RegisterService> registerService() const { return registerService_; }
    std::shared_ptr<ConfirmRegisterService> confirmRegisterService() const { return confirmRegisterService_; }

    // ---- Outlets, held weakly (the view tree owns them).
    std::shared_ptr<uikit::UILabel> phoneLabel() const { return phoneLabel_.lock(); }
    std::shared_ptr<uikit::UITextField> phoneText() const { return phoneText_.lock(); }
    std::shared_ptr<uikit::UILabel> errorLabel() const { return errorLabel_.lock(); }
    std::shared_ptr<uikit::UILabel> textLabel() const { return textLabel_.lock(); }
    std::shared_ptr<uikit::UIButton> contactButton() const { return contactButton_.lock(); }
    std::shared_ptr<uikit::UIButton> signInButton() const { return signInButton_.lock(); }

    virtual void showError(const std::string& errorText);
    virtual void hideError();

    // ---- Text-field delegate (the phone field)
    void textFieldDidBeginEditing(uikit::UITextField& textField) override;
    void textFieldDidEndEditing(uikit::UITextField& textField) override;
    // The live phone formatting (PhoneFormatter) for the phone field; any other field edits freely.
    bool shouldChangeCharactersIn(uikit::UITextField& textField, uikit::NSRange range,
                                  const std::string& replacementString) override;

    // ---- Actions
    virtual void signUp(uikit::ModelObject* sender);

    // ---- Service callbacks (any thread; handled on the main queue)
    void handleAlreadyRegisteredUnConfirmedUser() override;
    void handleRegistrationError(const std::string& title, const std::string& message) override;
    void handleUnConfirmedUser() override;
    void handleConfirmedUser() override;
    // Main thread, from inside validatePhone.
    void showAlert() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepare(uikit::UIStoryboardSegue& segue, uikit::ModelObject* sender) override;

  private:
    void initService();
    // On the main queue: logs `event`, takes the progress alert down, then goes to the code screen.
    void goToCodeScreen(const char* event);

    std::shared_ptr<RegisterService> registerService_;
    std::shared_ptr<ConfirmRegisterService> confirmRegisterService_;

    std::weak_ptr<uikit::UILabel> phoneLabel_;
    std::weak_ptr<uikit::UITextField> phoneText_;
    std::weak_ptr<uikit::UILabel> errorLabel_;
    std::weak_ptr<uikit::UILabel> textLabel_;
    std::weak_ptr<uikit::UIButton> contactButton_;
    std::weak_ptr<uikit::UIButton> signInButton_;
};
