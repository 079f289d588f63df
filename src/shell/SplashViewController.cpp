/*
 * Decides at each appearance whether to migrate a legacy name, log a returning user in or show the
 * welcome screen, then acts on the answers. The services are set up before the decision, which
 * already queries the welcome service. Automatic and migrated logins both pass through autoLogin
 * to loginOutcome on the main queue, which stores the user name and asks for the mobile state;
 * handleMobileState then hands the resulting navigation controller to the root container. The
 * spinner doubles as state, telling an awaited first screen from a login asked for elsewhere.
 */
#include "shell/SplashViewController.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <iostream>

#include "core/Constants.h"
#include "core/HDAPIHandler.h"
#include "core/QuillmoretError.h"
#include "identity/AWSCognitoHandler.h"
#include "identity/LoginServiceImpl.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/ScreenTransition.h"
#include "platform/uikit/TextUnits.h"
#include "platform/uikit/UINavigationController.h"
#include "shell/AppDelegate.h"
#include "shell/MobileStateServiceImpl.h"
#include "shell/WelcomeServiceImpl.h"

namespace {

constexpr std::size_t kPhoneUserNameLength = 10;
constexpr const char* kAutoLoginEvent = "auto_login";
constexpr const char* kMigrationEvent = "get_new_user_and_pwd";
constexpr const char* kMigratedLoginEvent = "login";
constexpr const char* kAuthenticatedEvent = "user_authenticated";

std::shared_ptr<RootViewController> rootContainer() {
    auto app = AppDelegate::shared();
    return app ? app->rootViewController() : nullptr;
}

}  // namespace

// Ten characters alone are not enough: "12345abcde" passes the count but returns true at the "a",
// while "0123456789" runs through the loop and returns false. An empty name has zero characters
// and so counts as legacy.
bool SplashViewController::isLegacyUserName(const std::string& username) {
    // Counted as the user sees characters; a digit with a combining mark is no decimal digit.
    if (uikit::TextUnits::characterCount(username) != kPhoneUserNameLength) return true;
    const auto* bytes = reinterpret_cast<const uint8_t*>(username.data());
    const auto length = static_cast<int32_t>(username.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 codePoint;
        // U8_NEXT moves offset past one whole code point and yields a negative value for
        // ill-formed UTF-8, which then counts as legacy. Offset and length are in bytes, so a
        // decimal digit of several bytes is still a single step.
        U8_NEXT(bytes, offset, length, codePoint);
        if (codePoint < 0 || u_charType(codePoint) != U_DECIMAL_DIGIT_NUMBER) return true;
    }
    return false;
}

void SplashViewController::loadView() {
    RootViewController::loadView();
    auto spinner = uikit::UIActivityIndicatorView::make({169, 315, 37, 37});
    view()->addSubview(spinner);
    activityIndicator_ = spinner;
}

void SplashViewController::viewDidLoad() {
    // The root container's set-up is not this screen's to run.
    UIViewController::viewDidLoad();
    if (activityIndicator_) {
        activityIndicator_->setStyle(uikit::UIActivityIndicatorView::Style::whiteLarge);
        activityIndicator_->setHidden(true);
    }
}

// Runs at every appearance, because the welcome service keeps one delegate and the last to
// register gets the answers.
void SplashViewController::initService() {
    auto self = sharedAs<SplashViewController>();
    auto pool = AWSCognitoHandler::sharedInstance();

    welcomeService_ = WelcomeServiceImpl::sharedInstance();
    welcomeService_->registerDelegate(self);
    welcomeService_->registerAPIDelegate(HDAPIHandler::sharedInstance());
    // Registering the pool also makes it load its current user, which the sign-in checks in
    // viewWillAppear go on to read.
    welcomeService_->registerAuthenticationDelegate(pool);

    loginService_ = LoginServiceImpl::sharedInstance();
    loginService_->registerMigratedUserLoginDelegate(self);
    loginService_->registerAuthenticationDelegate(pool);

    mobileStateService_ = MobileStateServiceImpl::sharedInstance();
    mobileStateService_->registerDelegate(self);

    userHomeService_ = UserHomeServiceImpl::sharedInstance();
}

void SplashViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    initService();
    if (auto navigation = navigationController()) {
        navigation->setToolbarHidden(true, true);
        navigation->setNavigationBarHidden(true, true);
    }

    // Only a text counts; anything else under the key reads as no stored name.
    std::optional<std::string> storedName;
    if (auto value = foundation::UserDefaults::standard()->object(kUsernameKey);
        value && value->is_string()) {
        storedName = value->get<std::string>();
    }

    if (storedName && isLegacyUserName(*storedName)) {
        // The spinner is left turning when the welcome screen is shown, so that loginOutcome does
        // not take the migrated login for a press of Sign In.
        startSpinner();
        getNewUserNameAndPassword(*storedName);
        showWelcome();
        return;
    }
    // Both are needed: a user name in the pool and a session it still holds. The answer comes back
    // through handleAutoLoginComplete.
    if (welcomeService_->getUserName() && welcomeService_->isUserSignedIn()) {
        Constants::logEvent(kAutoLoginEvent);
        startSpinner();
        welcomeService_->login();
        return;
    }
    showWelcome();
}

void SplashViewController::viewWillDisappear(bool animated) {
    RootViewController::viewWillDisappear(animated);
    // Brings back the navigation bar that viewWillAppear hid; the toolbar is left as it is.
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
}

void SplashViewController::getNewUserNameAndPassword(const std::string& oldUserName) {
    Constants::logEvent(kMigrationEvent);
    welcomeService_->setNewUsernameAndPassword(oldUserName);
}

void SplashViewController::handleNewUsernameAndPassword() {
    const auto [username, password] = welcomeService_->getNewUsernameAndPassword();
    Constants::logEvent(kMigratedLoginEvent);
    // The check throws the type the catch handles, so an incomplete pair and a QuillmoretError
    // from the login call share one exit: spinner off, welcome screen on.
    try {
        // A pair with a part missing cannot sign anyone in; it ends like an empty pair.
        if (!username || !password || username->empty() || password->empty()) {
            throw QuillmoretError::LoginInputValidationError;
        }
        loginService_->migratedUserLogin(*username, *password);
        // Reached once the call returns without throwing; the login's outcome arrives separately
        // in handleLoginComplete.
        std::cout << "completed login" << std::endl;
    } catch (QuillmoretError) {
        stopSpinner();
        std::cout << "Please enter a valid confirmation code" << std::endl;
        showWelcome();
    }
}

void SplashViewController::handleAutoLoginComplete(std::shared_ptr<RegisterResponse> response) {
    autoLogin(std::move(response));
}

void SplashViewController::handleLoginComplete(std::shared_ptr<RegisterResponse> response) {
    autoLogin(std::move(response));
}

// The posted closure holds both the screen and the response, so they outlive the caller's thread
// of work. A null response is dropped before posting, since loginOutcome takes a reference.
void SplashViewController::autoLogin(std::shared_ptr<RegisterResponse> response) {
    if (!response) return;
    dispatch::postToMain(
        [self = sharedAs<SplashViewController>(), response] { self->loginOutcome(*response); });
}

void SplashViewController::loginOutcome(const RegisterResponse& response) {
    // A failed login ends on the welcome screen. When this screen waits (its spinner turns), that is
    // the first screen coming; when the welcome screen's Sign In asked, no new screen comes for the
    // press: the welcome screen stays what the person has.
    const bool pressed = !spinnerTurning();
    if (response.status == Status::ERROR) {
        if (pressed) uikit::refuseScreenChange();
        // Must follow the reading of the spinner into pressed; the other way round, every failure
        // would look like a press.
        stopSpinner();
        showWelcome();
        return;
    }
    // A status that is neither ERROR nor SUCCESS only refuses the screen change: no user name is
    // stored and the welcome screen is not requested.
    if (response.status != Status::SUCCESS) {
        uikit::refuseScreenChange();
        return;
    }

    Constants::logEvent(kAuthenticatedEvent);
    auto defaults = foundation::UserDefaults::standard();
    // The name comes from the pool, not from the response, and is what viewWillAppear tests at the
    // next appearance. Without one the key is removed, so a stale name cannot start a migration.
    // This happens before the token check, so the name is kept even when the token turns out
    // empty.
    if (auto name = AWSCognitoHandler::sharedInstance()->getUserName()) {
        defaults->set(kUsernameKey, *name);
    } else {
        defaults->removeObject(kUsernameKey);
    }

    // A missing token and an empty one become the same case below, while a missing fetch state is
    // passed on as an empty string.
    const auto token = userHomeService_->getIDToken().value_or("");
    const auto fetchState = userHomeService_->getFetchState().value_or("");
    if (token.empty()) {
        // Without a token the backend cannot tell where the user belongs; signing in again can.
        if (pressed) uikit::refuseScreenChange();
        stopSpinner();
        showWelcome();
        return;
    }
    // The next screen now waits on the backend's answer, within that request's own time-out.
    if (uikit::isScreenChangeAwaited()) uikit::awaitScreenChange(kAnswerWaitSeconds);
    mobileStateService_->fetchSurveyStatus(token, fetchState);
}

void SplashViewController::handleMobileState() {
    stopSpinner();
    auto root = rootContainer();
    if (!root) return;
    // When the root container does not take the controller, the welcome screen is shown instead.
    if (!root->showViewController(mobileStateService_->getNavigationController())) {
        root->showWelcomeViewController();
    }
}

void SplashViewController::startSpinner() {
    // The spinner turns while this screen waits on the answers that decide the first screen.
    uikit::awaitScreenChange(kAnswerWaitSeconds);
    // The wait above is announced even when there is no indicator to turn.
    if (!activityIndicator_) return;
    activityIndicator_->setHidden(false);
    activityIndicator_->startAnimating();
}

// Without an indicator the answer is false, which loginOutcome reads as a press.
bool SplashViewController::spinnerTurning() const {
    return activityIndicator_ && activityIndicator_->isAnimating();
}

void SplashViewController::stopSpinner() {
    if (!activityIndicator_) return;
    activityIndicator_->stopAnimating();
    activityIndicator_->setHidden(true);
}

void SplashViewController::showWelcome() {
    if (auto root = rootContainer()) root->showWelcomeViewController();
}
