#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/RegisterResponse.h"
#include "identity/AlertDelegate.h"
#include "identity/LoginDelegate.h"
#include "identity/LoginService.h"
#include "identity/UserHomeService.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "shell/MobileStateDelegate.h"
#include "shell/MobileStateService.h"
#include "shell/RootViewController.h"
#include "signin/CodeBoxes.h"

// A screen on which the user types a texted code into six boxes, has a service confirm it, is then
// signed in by the login service, has the user name stored under "username", and goes wherever the
// mobile state says. The sign-in and the registration roads each end on one; they differ in the
// service that checks the code, in how the login starts, in their texts and events, and in what a
// recorded sign-out does, and they share the rest here.
//
// The progress alert stays up from the confirm request through the login to the routing; every
// failure along the way takes it down, says so on the screen and gives the first box the focus. Outcomes that come on a worker
// thread are handled on the main queue.
class CodeConfirmationViewController : public RootViewController,
                                       public LoginDelegate,
                                       public MobileStateDelegate,
                                       public AlertDelegate {
  public:
    static constexpr const char* kHeaderPrefix = "Enter the code sent to ";
    static constexpr const char* kInvalidCodeMessage = "Please enter a valid confirmation code";
    static constexpr const char* kCodeResentMessage = "Code resent to registered phone";
    static constexpr const char* kResendFailedMessage = "Resend confirm code failed";
    static constexpr const char* kLoginFailedMessage = "Login failed";
    static constexpr const char* kUsernameKey = "username";
    // The first box's tag; the others follow.
    static constexpr int kFirstBoxTag = 1;

    // The texts, colour and events that set one road's screen apart.
    struct Road {
        const char* progressMessage;
        const char* confirmFailedMessage;
        uikit::UIColor focusMarkerColor;
        const char* confirmClickEvent;
        const char* confirmSuccessEvent;
        const char* confirmFailedEvent;
    };

    // ---- Fields
    // The boxes' texts joined by the last confirm attempt.
    const std::optional<std::string>& code() const { return code_; }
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
    // Always false: the boxes' rule edits the box itself (see CodeBoxes). Filling the last box runs
    // the confirm action with no sender.
    bool shouldChangeCharactersIn(uikit::UITextField& textField, uikit::NSRange range,
                                  const std::string& replacementString) override;

    // ---- Actions
    virtual void resend(uikit::ModelObject* sender) = 0;

    // ---- Service callbacks. handleLoginComplete comes on a worker thread and is handled on the
    // main queue; handleMobileState and showAlert run on the main thread.
    bool providesHandleLoginComplete() const override { return true; }
    void handleLoginComplete(std::shared_ptr<RegisterResponse> response) override;
    void handleMobileState() override;
    void showAlert() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  protected:
    explicit CodeConfirmationViewController(const Road& road);

    // ---- What each road supplies
    // Binds the road's code service and registers with it, registers with the login service as the
    // road's kind of login receiver, then hands that service to bindRouting.
    virtual void initService() = 0;
    // The screen's confirm action, which the confirm button and a filled last box run.
    virtual void confirmAction(uikit::ModelObject* sender) = 0;
    virtual void sendCode(const std::string& code) = 0;
    // Starts the login with the credentials the code service holds; throws as the login service does.
    virtual void startLogin() = 0;
    // The phone number the header names, as the previous screen displayed it.
    virtual std::string phoneShown() const = 0;
    // What the screen does on appearing after the user signed out.
    virtual void leaveAfterSignOut() = 0;

    // ---- Shared steps for the roads
    // The tail of initService: the login service's pool delegate, the mobile-state and the
    // signed-in user services.
    void bindRouting(std::shared_ptr<LoginService> login);
    // The confirm action: joins the boxes and sends a non-empty code, or says it is missing.
    void confirmEnteredCode();
    // The code service's answers, moved from a worker thread to the main queue.
    void handleConfirmOnMain(std::shared_ptr<RegisterResponse> response);
    void handleResendOnMain(std::shared_ptr<RegisterResponse> response);
    // One request at a time: a confirm (with the login and routing after it) or a resend. Answers
    // false, and marks nothing, while another is under way; the end of each road clears the mark.
    bool beginRequest();

  private:
    // `unreached`: the pool never answered (no network, the service down), which is said as such,
    // not as a refused code or login.
    void confirmOutcome(std::optional<Status> status, bool unreached);
    void resendOutcome(std::optional<Status> status, bool unreached);
    void loginOutcome(std::optional<Status> status, bool unreached);
    // Takes the progress alert down and shows `message`, or with `unreached` the outage message
    // (in the caption's normal colour: the person typed nothing wrong); once the alert has gone,
    // the first box has the focus, ready for a code to be typed over the one the boxes hold.
    void fail(const std::string& message, bool unreached = false);
    void focusFirstBox();

    Road road_;
    bool requestInFlight_ = false;
    std::optional<std::string> code_;
    std::shared_ptr<LoginService> loginService_;
    std::shared_ptr<MobileStateService> mobileStateService_;
    std::shared_ptr<UserHomeService> userHomeService_;

    CodeBoxes codeBoxes_;
    std::weak_ptr<uikit::UILabel> codeLabel_;
    std::weak_ptr<uikit::UILabel> errorLabel_;
    std::weak_ptr<uikit::UILabel> headerLabel_;
    std::weak_ptr<uikit::UIButton> resendButton_;
    std::weak_ptr<uikit::UIButton> confirmButton_;
};
