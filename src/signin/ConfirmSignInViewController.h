#pragma once

#include <memory>
#include <string>

#include "identity/ConfirmSignInDelegate.h"
#include "identity/ConfirmSignInService.h"
#include "signin/CodeConfirmationViewController.h"

// The second step of passwordless sign-in. The user types the texted code into six boxes; the
// confirm-sign-in service completes the pool's forgot-password flow with it and the password the
// sign-in screen generated, and the login service then opens the session with that password (the
// rest of the road is CodeConfirmationViewController's). The user can also ask for a new code.
//
// The name, password and displayed phone come from the confirm-sign-in service, where the sign-in
// screen left them. After a recorded sign-out the screen dismisses itself whenever it appears.
class ConfirmSignInViewController : public CodeConfirmationViewController, public ConfirmSignInDelegate {
  public:
    static constexpr const char* kProgressMessage = "Signing In...";
    static constexpr const char* kConfirmFailedMessage = "Confirm sign in failed";
    static constexpr uikit::UIColor kFocusMarkerColor{0.2, 0.604, 0.839, 1.0};

    ConfirmSignInViewController();

    std::shared_ptr<ConfirmSignInService> confirmSignInService() const { return confirmSignInService_; }

    // ---- Actions; the boxes also confirm by themselves, with no sender, when the last one fills.
    virtual void confirmSignIn(uikit::ModelObject* sender);
    void resend(uikit::ModelObject* sender) override;

    // ---- Service callbacks, on a worker thread; handled on the main queue.
    void handleConfirmSignIn(std::shared_ptr<RegisterResponse> response) override;
    void handleResendConfirmationCode(std::shared_ptr<RegisterResponse> response) override;

  protected:
    void initService() override;
    void confirmAction(uikit::ModelObject* sender) override { confirmSignIn(sender); }
    void sendCode(const std::string& code) override;
    void startLogin() override;
    std::string phoneShown() const override;
    void leaveAfterSignOut() override;

  private:
    std::shared_ptr<ConfirmSignInService> confirmSignInService_;
};
