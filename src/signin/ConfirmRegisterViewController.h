#pragma once

#include <memory>
#include <string>

#include "identity/ConfirmRegisterService.h"
#include "identity/ConfirmRegistrationDelegate.h"
#include "signin/CodeConfirmationViewController.h"

// The last step of registration. The user types the code the pool texted when the account was
// created into six boxes; the registration-code service confirms the sign-up with it, and the
// login service signs the new user in at once with the user name and the password generated for
// the registration (the rest of the road is CodeConfirmationViewController's). The user can also
// ask for a new code.
//
// The name, password and displayed phone come from the registration-code service, where the phone
// verification screen left them. After a recorded sign-out the screen's stack goes back to its
// root whenever the screen appears.
class ConfirmRegisterViewController : public CodeConfirmationViewController,
                                      public ConfirmRegistrationDelegate {
  public:
    static constexpr const char* kProgressMessage = "Registering...";
    static constexpr const char* kConfirmFailedMessage = "Confirm registration failed";
    static constexpr uikit::UIColor kFocusMarkerColor{0.2, 0.604, 0.84, 1.0};

    ConfirmRegisterViewController();

    std::shared_ptr<ConfirmRegisterService> confirmRegisterService() const { return confirmRegisterService_; }

    // ---- Actions; the boxes also confirm by themselves, with no sender, when the last one fills.
    virtual void confirm(uikit::ModelObject* sender);
    void resend(uikit::ModelObject* sender) override;

    // ---- Service callbacks, on a worker thread; handled on the main queue.
    void handleConfirmRegistration(std::shared_ptr<RegisterResponse> response) override;
    void handleResendConfirmationCode(std::shared_ptr<RegisterResponse> response) override;

  protected:
    void initService() override;
    void confirmAction(uikit::ModelObject* sender) override { confirm(sender); }
    void sendCode(const std::string& code) override;
    void startLogin() override;
    std::string phoneShown() const override;
    void leaveAfterSignOut() override;

  private:
    std::shared_ptr<ConfirmRegisterService> confirmRegisterService_;
};
