#pragma once

#include <memory>
#include <optional>
#include <string>

#include "identity/AlertDelegate.h"
#include "identity/ConfirmSignInService.h"
#include "identity/SignInDelegate.h"
#include "identity/SignInService.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "shell/RootViewController.h"
#include "signin/FormLayout.h"

// The first step of passwordless sign-in. The user types a US phone number, which formats itself
// while typed ("+1 (555) 123-4567" or "(555) 123-4567"); signing in turns it into the pool user
// name (its digits without a leading country code 1), generates a fresh password and asks the
// sign-in service to have the pool text a code. On success the code screen follows through
// "ConfirmSignInSegue", with the name, the password and the phone as displayed handed over through
// the confirm-sign-in service.
//
// Every appearance registers the screen again with the sign-in service as its alert and delegate.
// Outcomes arrive on a worker thread and are handled on the main queue; the progress alert comes
// down in every branch, and the segue waits until it is gone.
class SignInViewController : public RootViewController, public SignInDelegate, public AlertDelegate {
  public:
    static constexpr const char* kConfirmSignInSegue = "ConfirmSignInSegue";
    static constexpr const char* kProgressMessage = "Signing In...";
    static constexpr const char* kBlankMessage = "Phone number cannot be blank.";
    static constexpr const char* kIncompleteMessage = "This phone number is incomplete";
    static constexpr const char* kNotRegisteredMessage =
        "This phone number is not registered with Quillmoret";
    static constexpr uikit::UIColor kIdleBorderColor = FormLayout::kIdleBorderColor;
    static constexpr uikit::UIColor kEditingBorderColor = FormLayout::kEditingBorderColor;

    SignInViewController() = default;

    // ---- Fields: the last attempt's user name and password; absent before the first attempt.
    const std::optional<std::string>& username() const { return username_; }
    const std::optional<std::string>& password() const { return password_; }
    std::shared_ptr<SignInService> signInService() const { return signInService_; }
    std::shared_ptr<ConfirmSignInService> confirmSignInService() const { return confirmSignInService_; }

    // ---- Outlets, held weakly (the view tree owns them).
    std::shared_ptr<uikit::UIButton> backButton() const { return backButton_.lock(); }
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
    virtual void signIn(uikit::ModelObject* sender);
    // Back to the welcome stack.
    virtual void back();
    // Escape goes back, as the bar's Back does.
    bool accessibilityPerformEscape() override;

    // ---- Service callbacks
    // Any thread; the handling runs on the main queue.
    void handleSignInResponse(std::shared_ptr<RegisterResponse> response) override;
    // Main thread, from inside initiateSignIn.
    void showAlert() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void prepare(uikit::UIStoryboardSegue& segue, uikit::ModelObject* sender) override;

  private:
    void initService();
    void signInOutcome(const RegisterResponse& response);

    std::optional<std::string> username_;
    // A sign-in request is under way: another tap on Sign In sends nothing until it has answered.
    bool signInInFlight_ = false;
    std::optional<std::string> password_;
    std::shared_ptr<SignInService> signInService_;
    std::shared_ptr<ConfirmSignInService> confirmSignInService_;

    std::weak_ptr<uikit::UIButton> backButton_;
    // Back sits in the navigation bar while this screen is on top (the bar is otherwise empty); the
    // screen keeps it between appearances.
    std::shared_ptr<uikit::UIButton> backBarButton_;
    std::weak_ptr<uikit::UILabel> phoneLabel_;
    std::weak_ptr<uikit::UITextField> phoneText_;
    std::weak_ptr<uikit::UILabel> errorLabel_;
    std::weak_ptr<uikit::UILabel> textLabel_;
    std::weak_ptr<uikit::UIButton> contactButton_;
    std::weak_ptr<uikit::UIButton> signInButton_;
};
