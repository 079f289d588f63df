#pragma once

#include <memory>
#include <optional>
#include <string>

#include "identity/AlertDelegate.h"
#include "identity/ConfirmSignInDelegate.h"
#include "identity/ConfirmSignInService.h"
#include "identity/LoginDelegate.h"
#include "identity/LoginService.h"
#include "identity/UserHomeService.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "shell/MobileStateDelegate.h"
#include "shell/MobileStateService.h"
#include "shell/RootViewController.h"
#include "signin/CodeBoxes.h"

// The second step of passwordless sign-in. The user types the texted code into six boxes; the
// confirm-sign-in service completes the pool's forgot-password flow with it and the password the
// sign-in screen generated, the login service then opens the session with that password, the user
// name is stored under "username", and the mobile state decides which stack the root container
// shows next. The user can also ask for a new code.
//
// The name, password and displayed phone come from the confirm-sign-in service, where the sign-in
// screen left them. The progress alert stays up from the confirm request through the login to the
// routing; every failure along the way takes it down and says so on the screen.
class ConfirmSignInViewController : public RootViewController,
                                    public ConfirmSignInDelegate,
                                    public LoginDelegate,
                                    public MobileStateDelegate,
                                    public AlertDelegate {
  public:
    static constexpr const char* kProgressMessage = "Signing In...";
    static constexpr const char* kHeaderPrefix = "Enter the code sent to ";
    static constexpr const char* kInvalidCodeMessage = "Please enter a valid confirmation code";
    static constexpr const char* kConfirmFailedMessage = "Confirm sign in failed";
    static constexpr const char* kCodeResentMessage = "Code resent to registered phone";
    static constexpr const char* kResendFailedMessage = "Resend confirm code failed";
    static constexpr const char* kLoginFailedMessage = "Login failed";
    static constexpr const char* kUsernameKey = "username";
    static constexpr uikit::UIColor kFocusMarkerColor{0.2, 0.604, 0.839, 1.0};
    // The first box's tag; the others follow.
    static constexpr int kFirstBoxTag = 1;

    ConfirmSignInViewController() = default;

    // ---- Fields
    const std::optional<std::string>& code() const { return code_; }
    std::shared_ptr<ConfirmSignInService> confirmSignInService() const { return confirmSignInService_; }
    std::shared_ptr<LoginService> loginService() const { return loginService_; }
    std::shared_ptr<MobileStateService> mobileStateService() const { return mobileStateService_; }
    std::shared_ptr<UserHomeService> userHomeService() const { return userHomeService_; }

    // ---- Outlets, held weakly (the view tree owns them).
    std::shared_ptr<uikit::UILabel> codeLabel() const { return codeLabel_.lock(); }
    std::shared_ptr<uikit::UITextField> firstDigit() const { return codeBoxes_.box(0); }
    std::shared_ptr<uikit::UITextField> secondDigit() const { return codeBoxes_.box(1); }
    std::shared_ptr<uikit::UITextField> thirdDigit() const { return codeBoxes_.box(2); }
    std::shared_ptr<uikit::UITextField> fourthDigit() const { return codeBoxes_.box(3); }
    std::shared_ptr<uikit::UITextField> fifthDigit() const { return codeBoxes_.box(4); }
    std::shared_ptr<uikit::UITextField> sixthDigit() const { return codeBoxes_.box(5); }
    std::shared_ptr<uikit::UITextField> digit(std::size_t index) const { return codeBoxes_.box(index); }
    std::shared_ptr<uikit::UILabel> errorLabel() const { return errorLabel_.lock(); }
    std::shared_ptr<uikit::UILabel> headerLabel() const { return headerLabel_.lock(); }
    std::shared_ptr<uikit::UIButton> resendButton() const { return resendButton_.lock(); }
    std::shared_ptr<uikit::UIButton> confirmButton() const { return confirmButton_.lock(); }

    virtual void showError(const std::string& errorText);
    virtual void hideError();

    // ---- Text-field delegate (the six boxes)
    void textFieldDidBeginEditing(uikit::UITextField& textField) override;
    void textFieldDidEndEditing(uikit::UITextField& textField) override;
    // Always false: the boxes' rule edits the box itself (see CodeBoxes).
    bool shouldChangeCharactersIn(uikit::UITextField& textField, uikit::NSRange range,
                                  const std::string& replacementString) override;

    // ---- Actions; the boxes also confirm by themselves, with no sender, when the last one fills.
    virtual void confirmSignIn(uikit::ModelObject* sender);
    virtual void resend(uikit::ModelObject* sender);

    // ---- Service callbacks. The first three come on a worker thread and are handled on the main
    // queue; handleMobileState and showAlert run on the main thread.
    void handleConfirmSignIn(std::shared_ptr<RegisterResponse> response) override;
    void handleResendConfirmationCode(std::shared_ptr<RegisterResponse> response) override;
    bool providesHandleLoginComplete() const override { return true; }
    void handleLoginComplete(std::shared_ptr<RegisterResponse> response) override;
    void handleMobileState() override;
    void showAlert() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    void initService();
    void confirmOutcome(std::optional<Status> status);
    void resendOutcome(std::optional<Status> status);
    void loginOutcome(std::optional<Status> status);
    // Takes the progress alert down, then shows `message`.
    void fail(const std::string& message);

    std::optional<std::string> code_;
    std::shared_ptr<ConfirmSignInService> confirmSignInService_;
    std::shared_ptr<LoginService> loginService_;
    std::shared_ptr<MobileStateService> mobileStateService_;
    std::shared_ptr<UserHomeService> userHomeService_;

    CodeBoxes codeBoxes_{kFocusMarkerColor};
    std::weak_ptr<uikit::UILabel> codeLabel_;
    std::weak_ptr<uikit::UILabel> errorLabel_;
    std::weak_ptr<uikit::UILabel> headerLabel_;
    std::weak_ptr<uikit::UIButton> resendButton_;
    std::weak_ptr<uikit::UIButton> confirmButton_;
};
