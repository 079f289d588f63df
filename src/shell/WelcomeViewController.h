#pragma once

#include <memory>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIView.h"
#include "shell/CarouselDelegate.h"
#include "shell/RootViewController.h"
#include "shell/WelcomeService.h"

class AppDelegate;

// The start screen of everyone who is not signed in automatically: the introduction carousel with
// its page indicator, a sign-in button that always starts the welcome service's automatic login
// (its answer goes to the splash screen, the service's delegate), and a register button that leads
// into registration.
//
// Each appearance binds the services again and, after an explicit sign-out ("signout" = "1"),
// clears the application delegate's two navigation fields and marks the sign-out handled ("0").
class WelcomeViewController : public RootViewController, public CarouselDelegate {
  public:
    static constexpr const char* kSignOutKey = "signout";
    // The segue from the register button into registration (a push on the welcome stack).
    static constexpr const char* kRegisterSegue = "RegisterSegue";

    WelcomeViewController() = default;

    // Outlets, held weakly.
    std::shared_ptr<uikit::UIView> containerView() const { return containerView_.lock(); }
    void setContainerView(const std::shared_ptr<uikit::UIView>& view) { containerView_ = view; }
    std::shared_ptr<uikit::UIPageControl> pageControl() const { return pageControl_.lock(); }
    void setPageControl(const std::shared_ptr<uikit::UIPageControl>& control) { pageControl_ = control; }
    std::shared_ptr<uikit::UIButton> registerButton() const { return registerButton_.lock(); }
    void setRegisterButton(const std::shared_ptr<uikit::UIButton>& button) { registerButton_ = button; }
    std::shared_ptr<uikit::UIButton> loginButton() const { return loginButton_.lock(); }
    void setLoginButton(const std::shared_ptr<uikit::UIButton>& button) { loginButton_ = button; }
    // Bound on every appearance.
    std::shared_ptr<AppDelegate> appDelegate() const { return appDelegate_; }
    std::shared_ptr<WelcomeService> welcomeService() const { return welcomeService_; }

    // The sign-in button's action: logs what kind of user pressed it and starts the automatic login.
    virtual void login(uikit::ModelObject* sender);

    // CarouselDelegate
    void carouselViewControllerDidUpdatePageCount(CarouselViewController& carousel, int count) override;
    void carouselViewControllerDidUpdatePageIndex(CarouselViewController& carousel, int index) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepare(uikit::UIStoryboardSegue& segue, uikit::ModelObject* sender) override;

  private:
    void initService();

    std::weak_ptr<uikit::UIView> containerView_;
    std::weak_ptr<uikit::UIPageControl> pageControl_;
    std::weak_ptr<uikit::UIButton> registerButton_;
    std::weak_ptr<uikit::UIButton> loginButton_;
    std::shared_ptr<AppDelegate> appDelegate_;
    std::shared_ptr<WelcomeService> welcomeService_;
};
