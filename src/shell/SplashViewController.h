#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/RegisterResponse.h"
#include "identity/LoginDelegate.h"
#include "identity/LoginService.h"
#include "identity/UserHomeService.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "shell/MobileStateDelegate.h"
#include "shell/MobileStateService.h"
#include "shell/RootViewController.h"
#include "shell/WelcomeDelegate.h"
#include "shell/WelcomeService.h"

// The first screen, the root of "SplashNavController". Each time it is about to appear it decides
// where the user goes, showing only a spinner meanwhile:
//   - a stored "username" of a legacy account (not exactly ten decimal digits) starts the
//     credential migration in the background and shows the welcome screen at once; new credentials
//     sign the user in and route by mobile state;
//   - a user the pool still holds as signed in is logged in automatically and routed by mobile state;
//   - anyone else goes to the welcome screen.
// Every failure ends on the welcome screen; none shows a message.
//
// The services hold this screen strongly as their delegate, so it keeps handling the answers it
// asked for after the root container dropped its stack.
class SplashViewController : public RootViewController,
                             public WelcomeDelegate,
                             public MobileStateDelegate,
                             public LoginDelegate {
  public:
    // The user-pool user name of the last successful login; owned by this screen.
    static constexpr const char* kUsernameKey = "username";

    SplashViewController() = default;

    std::shared_ptr<WelcomeService> welcomeService() const { return welcomeService_; }
    std::shared_ptr<LoginService> loginService() const { return loginService_; }
    std::shared_ptr<MobileStateService> mobileStateService() const { return mobileStateService_; }
    std::shared_ptr<UserHomeService> userHomeService() const { return userHomeService_; }
    std::shared_ptr<uikit::UIActivityIndicatorView> activityIndicator() const { return activityIndicator_; }
    void setActivityIndicator(std::shared_ptr<uikit::UIActivityIndicatorView> indicator) {
        activityIndicator_ = std::move(indicator);
    }

    // A stored user name that is not exactly ten Unicode decimal digits belongs to a legacy account.
    static bool isLegacyUserName(const std::string& username);

    // Starts the credential migration of `oldUserName`.
    virtual void getNewUserNameAndPassword(const std::string& oldUserName);
    // Any thread: moves a login outcome to the main queue and acts on it there.
    virtual void autoLogin(std::shared_ptr<RegisterResponse> response);

    // WelcomeDelegate
    void handleNewUsernameAndPassword() override;
    void handleAutoLoginComplete(std::shared_ptr<RegisterResponse> response) override;
    // LoginDelegate: the migrated-user login's outcome.
    bool providesHandleLoginComplete() const override { return true; }
    void handleLoginComplete(std::shared_ptr<RegisterResponse> response) override;
    // MobileStateDelegate
    void handleMobileState() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    void initService();
    void startSpinner();
    void stopSpinner();
    bool spinnerTurning() const;
    void showWelcome();
    void loginOutcome(const RegisterResponse& response);

    std::shared_ptr<WelcomeService> welcomeService_;
    std::shared_ptr<LoginService> loginService_;
    std::shared_ptr<MobileStateService> mobileStateService_;
    std::shared_ptr<UserHomeService> userHomeService_;
    std::shared_ptr<uikit::UIActivityIndicatorView> activityIndicator_;
};
