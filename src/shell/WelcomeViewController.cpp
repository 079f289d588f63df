/*
 * Builds the welcome screen's views in code and fetches its services again on each appearance. The
 * sign-in button runs login(), which picks an event from the user's state, logs it and calls the
 * welcome service; the result does not return to this object. The register button works through a
 * segue instead, and prepare() hooks this screen up as the delegate of a carousel destination,
 * whose page count and index then drive the dots. A sign-out noted in the user defaults is
 * consumed once, on the next appearance.
 */
#include "shell/WelcomeViewController.h"

#include "core/Constants.h"
#include "identity/AWSCognitoHandler.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/ScreenTransition.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboardSegue.h"
#include "shell/AppDelegate.h"
#include "shell/CarouselViewController.h"
#include "shell/ScreenControls.h"
#include "shell/WelcomeServiceImpl.h"

namespace {

constexpr const char* kFreshLoginEvent = "welcome_click_freshlogin";
constexpr const char* kSignedInEvent = "welcome_click_signedin";
constexpr const char* kLoggedOutEvent = "welcome_click_loggedout";
constexpr const char* kSignedOut = "1";
constexpr const char* kSignOutHandled = "0";

}  // namespace

void WelcomeViewController::loadView() {
    RootViewController::loadView();
    auto root = view();
    root->setAccessibilityLabel("Welcome");  // the screen's name (the window is titled after it)

    // The outlets are weak pointers, so each view goes into the root, which keeps it alive, and
    // the member only refers to it.
    auto container = uikit::UIView::make({0, 60, 375, 400});
    root->addSubview(container);
    containerView_ = container;

    auto dots = uikit::UIPageControl::make({137, 470, 100, 37});
    root->addSubview(dots);
    pageControl_ = dots;

    loginButton_ =
        ScreenControls::addSystemButton(*root, {24, 540, 327, 44}, "Sign In",
                                        sharedAs<WelcomeViewController>(), &WelcomeViewController::login);

    // No action is passed for this button: its press is wired to the segue named by
    // kRegisterSegue.
    auto signUp = ScreenControls::addSystemButton(*root, {24, 596, 327, 44}, "Register");
    connectSegue(*signUp, kRegisterSegue);
    registerButton_ = signUp;
}

void WelcomeViewController::viewDidLoad() {
    // The root container's set-up is not this screen's to run.
    UIViewController::viewDidLoad();
}

// Runs on each appearance, and from login() if no service is bound yet. The pool delegate is
// registered here, so this has to come before the service's login().
void WelcomeViewController::initService() {
    appDelegate_ = AppDelegate::shared();
    welcomeService_ = WelcomeServiceImpl::sharedInstance();
    // Not registering as the service's delegate on purpose: the login's answer belongs to the
    // splash screen, which routes it.
    welcomeService_->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());
}

void WelcomeViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    initService();

    auto defaults = foundation::UserDefaults::standard();
    const auto signOut = defaults->object(kSignOutKey);
    // The entry is tested for being text before it is read as text, so a missing value or one of
    // another type counts as no sign-out.
    if (signOut && signOut->is_string() && signOut->get<std::string>() == kSignedOut) {
        if (appDelegate_) {
            appDelegate_->setNavigationController(nullptr);
            appDelegate_->setViewController(nullptr);
        }
        // Writing "0" makes the clean-up happen once per sign-out: the next appearance no longer
        // finds "1". It is written even when there is no application delegate to clear.
        defaults->set(kSignOutKey, kSignOutHandled);
    }

    if (auto navigation = navigationController()) {
        navigation->setToolbarHidden(true, true);
        navigation->setNavigationBarHidden(true, true);
    }
}

void WelcomeViewController::viewWillDisappear(bool animated) {
    RootViewController::viewWillDisappear(animated);
    // Undoes the hiding done in viewWillAppear, so the screen that follows gets its navigation bar
    // back. The toolbar stays hidden.
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
}

void WelcomeViewController::prepare(uikit::UIStoryboardSegue& segue, uikit::ModelObject* /*sender*/) {
    // The cast sorts the segues: one leading anywhere but to a carousel gives null here and passes
    // through unchanged.
    if (auto carousel = std::dynamic_pointer_cast<CarouselViewController>(segue.destination())) {
        carousel->setCarouselDelegate(sharedAs<WelcomeViewController>());
    }
}

void WelcomeViewController::login(uikit::ModelObject* /*sender*/) {
    if (!welcomeService_) initService();
    const char* event = kFreshLoginEvent;
    // Without a stored user name the event stays "welcome_click_freshlogin". With one, a signed-in
    // user gives "welcome_click_signedin" and any other "welcome_click_loggedout".
    if (welcomeService_->getUserName()) {
        event = welcomeService_->isUserSignedIn() ? kSignedInEvent : kLoggedOutEvent;
    }
    Constants::logEvent(event);
    // The next screen (sign-in, or home for a session the pool still holds) comes with the pool's
    // answer; a failure leaves the person here.
    uikit::awaitScreenChange(kAnswerWaitSeconds);
    welcomeService_->login();
}

void WelcomeViewController::carouselViewControllerDidUpdatePageCount(CarouselViewController& /*carousel*/,
                                                                     int count) {
    // The dots are held weakly, so a carousel callback that comes when they do not exist is
    // dropped.
    if (auto dots = pageControl()) dots->setNumberOfPages(count);
}

void WelcomeViewController::carouselViewControllerDidUpdatePageIndex(CarouselViewController& /*carousel*/,
                                                                     int index) {
    if (auto dots = pageControl()) dots->setCurrentPage(index);
}
