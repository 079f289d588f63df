/*
 * Brings the app up after a timed wait, then takes in pushes and links and routes them to the home
 * screen. applicationDidFinishLaunching schedules finishLaunching, which registers the user pool
 * before creating the services, stores each service and shows the window last. Pushes are reduced
 * to their text code and handed, like links, to the push service, with which this object is
 * registered as delegate. handleRemoteNotification and handleDeepLink choose the screen and tab,
 * and do nothing while nobody is signed in. Shared members are copied under mutex_ and used after
 * it is released.
 */
#include "shell/AppDelegate.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "core/AWSRegionType.h"
#include "core/Config.h"
#include "core/Constants.h"
#include "identity/AWSCognitoHandler.h"
#include "identity/LoginServiceImpl.h"
#include "identity/RegisterServiceImpl.h"
#include "identity/UserHomeServiceImpl.h"
#include "platform/appplatform/App.h"
#include "platform/appplatform/CrashReporter.h"
#include "platform/appplatform/DynamicLinks.h"
#include "platform/appplatform/Options.h"
#include "platform/chat/Messenger.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ConsoleText.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/notifications/UNUserNotificationCenter.h"
#include "platform/uikit/ScreenTransition.h"
#include "platform/userpool/PoolConfiguration.h"
#include "platform/userpool/ServiceConfiguration.h"
#include "platform/userpool/UserPool.h"
#include "shell/PushNotificationServiceImpl.h"
#include "shell/RootViewController.h"
#include "shell/ShellLaunch.h"
#include "shell/WelcomeServiceImpl.h"

namespace {

constexpr const char* kReferralPushClickedEvent = "referral_push_clicked";
constexpr const char* kClearMobileStateEvent = "clear_mobile_state";
// Printed by both routings for input they have no case for: an unknown code or an absent deep
// link.
constexpr const char* kCatchAll = "Catch All";

// A device token addresses pushes to this install: the console only learns that one arrived.
std::string redactedToken(const std::string& text) {
    return "[redacted, " + std::to_string(text.size()) + " characters]";
}

}  // namespace

// ---- Accessors

std::shared_ptr<AppDelegate> AppDelegate::shared() {
    // Null when the application's delegate is missing or of another type.
    return std::dynamic_pointer_cast<AppDelegate>(uikit::UIApplication::shared()->delegate());
}

std::shared_ptr<RootViewController> AppDelegate::rootViewController() const {
    std::shared_ptr<uikit::UIWindow> window;
    {
        // Reads window_ directly, not through window(), so the root controller can be reached
        // during the launch wait too. The lock covers only the copy; the window is called without
        // it.
        std::lock_guard lock(mutex_);
        window = window_;
    }
    if (!window) return nullptr;
    return std::dynamic_pointer_cast<RootViewController>(window->rootViewController());
}

std::shared_ptr<uikit::UIWindow> AppDelegate::window() const {
    std::lock_guard lock(mutex_);
    // Kept back during the launch wait: see the class comment.
    return launched_ ? window_ : nullptr;
}

void AppDelegate::setWindow(std::shared_ptr<uikit::UIWindow> window) {
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
}

// Null until finishLaunching has looked the storyboard up, and afterwards too if it was not found.
std::shared_ptr<uikit::UIStoryboard> AppDelegate::storyboard() const {
    std::lock_guard lock(mutex_);
    return storyboard_;
}

std::shared_ptr<uikit::UINavigationController> AppDelegate::navigationController() const {
    std::lock_guard lock(mutex_);
    return navigationController_;
}

void AppDelegate::setNavigationController(std::shared_ptr<uikit::UINavigationController> controller) {
    std::lock_guard lock(mutex_);
    navigationController_ = std::move(controller);
}

std::shared_ptr<uikit::UIViewController> AppDelegate::viewController() const {
    std::lock_guard lock(mutex_);
    return viewController_;
}

void AppDelegate::setViewController(std::shared_ptr<uikit::UIViewController> controller) {
    std::lock_guard lock(mutex_);
    viewController_ = std::move(controller);
}

// This and the service accessors below return null until finishLaunching has stored the service,
// so callers test the result. The returned pointer keeps the service alive after the lock is
// released.
std::shared_ptr<WelcomeService> AppDelegate::welcomeService() const {
    std::lock_guard lock(mutex_);
    return welcomeService_;
}

std::shared_ptr<LoginService> AppDelegate::loginService() const {
    std::lock_guard lock(mutex_);
    return loginService_;
}

std::shared_ptr<PushNotificationService> AppDelegate::pushNotificationService() const {
    std::lock_guard lock(mutex_);
    return pushNotificationService_;
}

std::shared_ptr<UserHomeService> AppDelegate::userHomeService() const {
    std::lock_guard lock(mutex_);
    return userHomeService_;
}

bool AppDelegate::isLaunched() const {
    std::lock_guard lock(mutex_);
    return launched_;
}

// ---- Launch

bool AppDelegate::applicationDidFinishLaunching(uikit::UIApplication& /*application*/,
                                                const nlohmann::json& /*launchOptions*/) {
    {
        std::lock_guard lock(mutex_);
        // Tested and set under one lock, so a repeated call reports success without scheduling a
        // second launch.
        if (launchStarted_) return true;
        launchStarted_ = true;
    }
    // The launch screen stays up for the wait; the interface must not freeze meanwhile, so the wait
    // runs on the main queue's clock and everything else of the launch follows it. The first screen
    // comes after it: what is typed meanwhile is meant for that screen.
    uikit::awaitScreenChange(kLaunchWaitSeconds + RootViewController::kAnswerWaitSeconds);
    // The timer does not keep the delegate alive; if it is gone when the wait ends, the launch
    // simply does not continue.
    std::weak_ptr<AppDelegate> weakSelf = sharedAs<AppDelegate>();
    dispatch::postToMainAfter(kLaunchWaitSeconds, [weakSelf] {
        if (auto self = weakSelf.lock()) self->finishLaunching();
    });
    return true;
}

void AppDelegate::finishLaunching() {
    auto self = sharedAs<AppDelegate>();
    uikit::UIApplication::shared()->setStatusBarStyle(uikit::UIStatusBarStyle::lightContent);

    // The configuration is adjusted before it becomes the default and before the pool is
    // registered with it, so both get the adjusted values.
    userpool::ServiceConfiguration configuration(
        std::string(AWSRegionCode(Config::CognitoIdentityUserPoolRegion())), userpool::LogLevel::Verbose);
    ShellLaunch::adjustServiceConfiguration(configuration);
    userpool::ServiceConfiguration::setDefaultConfiguration(configuration);

    const userpool::PoolConfiguration poolConfiguration{Config::CognitoIdentityUserPoolAppClientId(),
                                                        Config::CognitoIdentityUserPoolId()};
    // Every later lookup of the pool, by the wrapper and the services included, uses this key; so
    // it is registered before any of them is first created below.
    userpool::UserPool::registerPool(configuration, poolConfiguration,
                                     Config::AWSCognitoUserPoolsSignInProviderKey());
    auto pool = userpool::UserPool::pool(Config::AWSCognitoUserPoolsSignInProviderKey());

    std::shared_ptr<uikit::UIStoryboard> storyboard;
    // A missing storyboard does not stop the launch: the error is printed, storyboard_ stays null
    // and the services are still set up.
    try {
        storyboard = uikit::UIStoryboard::named(kStoryboardName);
    } catch (const std::invalid_argument& error) {
        std::cout << "Storyboard not found: " << error.what() << std::endl;
    }
    {
        std::lock_guard lock(mutex_);
        storyboard_ = storyboard;
    }

    // The pool is given a weak pointer, so this registration does not make it an owner of the app
    // delegate.
    if (pool) pool->setDelegate(std::weak_ptr<userpool::InteractiveAuthenticationDelegate>(self));

    chat::Messenger::shared()->setServiceURL(Config::ChatServiceURL());
    chat::Messenger::shared()->setApiKey(Config::IntercomAPIKey(), Config::IntercomAPPID());

    // Each service is obtained without the lock, then stored under it before the launch uses it
    // further. Until this one is stored, isUserSignedIn answers false and both routings do
    // nothing.
    std::shared_ptr<WelcomeService> welcome = WelcomeServiceImpl::sharedInstance();
    {
        std::lock_guard lock(mutex_);
        welcomeService_ = welcome;
    }
    if (welcome) welcome->registerAuthenticationDelegate(AWSCognitoHandler::sharedInstance());

    std::shared_ptr<LoginService> login = LoginServiceImpl::sharedInstance();
    {
        std::lock_guard lock(mutex_);
        loginService_ = login;
    }

    // The device token this leads to goes to the register service and the messenger, not to the
    // push service, so asking for it does not depend on the service stored next.
    registerForPushNotifications();

    std::shared_ptr<PushNotificationService> push = PushNotificationServiceImpl::sharedInstance();
    {
        std::lock_guard lock(mutex_);
        pushNotificationService_ = push;
    }
    if (push) push->registerDelegate(self);

    std::shared_ptr<UserHomeService> userHome = UserHomeServiceImpl::sharedInstance();
    {
        std::lock_guard lock(mutex_);
        userHomeService_ = userHome;
    }

    // Neither missing platform options nor a crash reporter that fails to start ends the launch;
    // each is only reported on the console.
    configurePlatform();
    if (!appplatform::CrashReporter::start()) {
        std::cout << "Crash reporting could not be started" << std::endl;
    }

    std::shared_ptr<uikit::UIWindow> window;
    {
        std::lock_guard lock(mutex_);
        // Set in the same locked step that copies the window, and before the window is shown, so
        // code that runs while it becomes visible already gets it from window().
        launched_ = true;
        window = window_;
    }
    if (window) window->makeKeyAndVisible();
}

void AppDelegate::configurePlatform() {
    // The options ship with the application; without them analytics still works, but dynamic
    // links are not recognised, which the console says.
    const auto path = foundation::Bundle::main()->path(Config::GOOGLESERVICE(), kPlatformOptionsType);
    if (!path) {
        std::cout << "App platform options not found: " << Config::GOOGLESERVICE() << "."
                  << kPlatformOptionsType << std::endl;
        return;
    }
    // A file that exists but cannot be read gets its own console line, apart from the missing one
    // above. In both cases App::configure is not called.
    const auto options = appplatform::Options::fromFile(*path);
    if (!options) {
        std::cout << "App platform options cannot be read: " << *path << std::endl;
        return;
    }
    appplatform::App::configure(*options);
}

// ---- Life cycle

void AppDelegate::applicationWillResignActive(uikit::UIApplication& /*application*/) {
    chat::Messenger::shared()->hideMessenger();
    // handleDeepLink reads this flag and leaves the current screen alone while it is set. With the
    // messenger hidden, the flag goes too, so a later link can bring up the home screen again.
    foundation::UserDefaults::standard()->removeObject(kChatKey);
}

bool AppDelegate::applicationOpenURL(uikit::UIApplication& /*application*/, const foundation::URL& url,
                                     const nlohmann::json& /*options*/) {
    // A link that arrives before finishLaunching has stored the service is reported as not
    // handled; it is not kept for later.
    auto service = pushNotificationService();
    return service ? service->didReceiveLink(url) : false;
}

bool AppDelegate::applicationOpenURL(uikit::UIApplication& application, const foundation::URL& url,
                                     const std::optional<std::string>& /*sourceApplication*/,
                                     const nlohmann::json& /*annotation*/) {
    // Both forms of the callback end in the same handling; the source application and the
    // annotation are not used.
    return applicationOpenURL(application, url, nlohmann::json::object());
}

bool AppDelegate::applicationContinueUserActivity(uikit::UIApplication& /*application*/,
                                                  const uikit::NSUserActivity& activity,
                                                  RestorationHandler /*restorationHandler*/) {
    // Only a universal link carries a web page URL; any other activity is not ours.
    if (!activity.webpageURL) return false;
    // The link may be resolved after this method has returned, so the callback holds the delegate
    // weakly. The value returned here is what handleUniversalLink says at once, not whether a link
    // was finally resolved.
    std::weak_ptr<AppDelegate> weakSelf = sharedAs<AppDelegate>();
    return appplatform::DynamicLinks::shared()->handleUniversalLink(
        *activity.webpageURL, [weakSelf](std::optional<appplatform::DynamicLink> dynamicLink,
                                         std::optional<foundation::Error> error) {
            auto self = weakSelf.lock();
            // An error outweighs a link: if both arrive, nothing is passed on.
            if (!self || !dynamicLink || error) return;
            if (auto service = self->pushNotificationService()) service->receiveDynamicLink(dynamicLink);
        });
}

// ---- Push registration and reception

void AppDelegate::registerForPushNotifications() {
    auto center = notifications::UNUserNotificationCenter::current();
    // The first of a chain of steps: set the delegate, ask for permission, read the settings,
    // register for remote pushes. Each later step starts in the callback of the one before, so a
    // refusal ends the chain without registering.
    center->setDelegate(
        std::weak_ptr<notifications::UNUserNotificationCenterDelegate>(sharedAs<AppDelegate>()));
    std::weak_ptr<AppDelegate> weakSelf = sharedAs<AppDelegate>();
    center->requestAuthorization(
        notifications::UNAuthorizationOptionAlert | notifications::UNAuthorizationOptionBadge |
            notifications::UNAuthorizationOptionSound,
        [weakSelf](bool granted, std::optional<foundation::Error> /*error*/) {
            std::cout << "Permission granted: " << (granted ? "true" : "false") << std::endl;
            if (!granted) return;
            if (auto self = weakSelf.lock()) self->getNotificationSettings();
        });
}

void AppDelegate::getNotificationSettings() {
    notifications::UNUserNotificationCenter::current()->getNotificationSettings(
        [](notifications::UNNotificationSettings settings) {
            std::cout << "Notification settings: " << settings.description() << std::endl;
            // Permission was granted before this is called, yet the settings decide: any status
            // other than authorized stops before registration.
            if (settings.authorizationStatus != notifications::UNAuthorizationStatus::authorized) return;
            // The answer comes on the centre's own queue; registration belongs to the main queue.
            dispatch::postToMain([] { uikit::UIApplication::shared()->registerForRemoteNotifications(); });
        });
}

std::string AppDelegate::deviceTokenText(const foundation::Data& deviceToken) {
    std::string text;
    text.reserve(deviceToken.size() * 2);
    // Room for two hex digits and the terminating null that snprintf writes.
    char digits[3];
    for (const auto byte : deviceToken) {
        // The padding keeps two digits for each byte, so the bytes 10 and 255 give "0aff". Without
        // it they would give "aff", and the text could no longer be split back into bytes.
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(byte));
        text += digits;
    }
    return text;
}

void AppDelegate::applicationDidRegisterForRemoteNotifications(uikit::UIApplication& /*application*/,
                                                               const foundation::Data& deviceToken) {
    const auto text = deviceTokenText(deviceToken);
    // The register service gets the token as hex text, while the messenger gets the raw bytes.
    RegisterServiceImpl::sharedInstance()->setDeviceToken(text);
    chat::Messenger::shared()->setDeviceToken(deviceToken);
    std::cout << "Device Token: " << redactedToken(text) << std::endl;
}

void AppDelegate::applicationDidFailToRegisterForRemoteNotifications(uikit::UIApplication& /*application*/,
                                                                     const foundation::Error& error) {
    std::cout << "Failed to register: " << error.localizedDescription() << std::endl;
}

std::optional<std::string> AppDelegate::codeOf(const nlohmann::json& userInfo) {
    // A payload that is not an object, has no such key, or holds something other than text under
    // it counts as having no code. The conversion at the end therefore cannot fail on the type.
    if (!userInfo.is_object()) return std::nullopt;
    const auto code = userInfo.find(kCodeKey);
    if (code == userInfo.end() || !code->is_string()) return std::nullopt;
    return code->get<std::string>();
}

void AppDelegate::willPresent(
    notifications::UNUserNotificationCenter& /*center*/, const notifications::UNNotification& notification,
    std::function<void(notifications::UNNotificationPresentationOptions)> completionHandler) {
    // The check-in question is asked by the next routing, not by a banner over the current screen.
    if (codeOf(notification.request.content.userInfo) == kShowSurveyCheckin) {
        completionHandler(notifications::UNNotificationPresentationOptionNone);
        return;
    }
    // Notifications without a code come here as well, since an empty optional never equals the
    // survey code.
    completionHandler(notifications::UNNotificationPresentationOptionAlert |
                      notifications::UNNotificationPresentationOptionBadge |
                      notifications::UNNotificationPresentationOptionSound);
}

void AppDelegate::didReceive(notifications::UNUserNotificationCenter& /*center*/,
                             const notifications::UNNotificationResponse& response,
                             std::function<void()> completionHandler) {
    // The system is answered before the routing starts, so its callback does not wait for a screen
    // change.
    completionHandler();
    didReceivePushNotification(response.notification.request.content.userInfo);
}

void AppDelegate::applicationDidReceiveRemoteNotification(uikit::UIApplication& /*application*/,
                                                          const nlohmann::json& userInfo,
                                                          FetchCompletion completion) {
    // Reports new data whatever the payload holds, even when the code turns out to be missing or
    // unknown. The completion may be empty, hence the test.
    if (completion) completion(uikit::UIBackgroundFetchResult::newData);
    didReceivePushNotification(userInfo);
}

void AppDelegate::didReceivePushNotification(const nlohmann::json& userInfo) {
    // The rest of a payload may carry personal text; only the code is worth a console line.
    const auto code = codeOf(userInfo);
    std::cout << "userInfo: " << (code ? foundation::consoleText(*code, foundation::kConsoleTextBytes) : "(no text code)")
              << std::endl;
    if (!code) return;
    // Only these three codes go on to the push service; any other ends here after its console
    // line. A new code must be added both here and in handleRemoteNotification.
    if (*code != kRefreshCards && *code != kShowReferralScreen && *code != kShowSurveyCheckin) return;
    if (auto service = pushNotificationService()) service->receiveRemoteNotification(*code);
}

// ---- Routing

bool AppDelegate::isUserSignedIn() const {
    auto welcome = welcomeService();
    // Having no welcome service yet counts as signed out.
    return welcome && welcome->isUserSignedIn();
}

std::shared_ptr<uikit::UINavigationController> AppDelegate::currentNavigationController() const {
    auto root = rootViewController();
    if (!root) return nullptr;
    // Null when there is no current screen or when it is not a navigation controller; the routings
    // treat both as not being on the home stack.
    return std::dynamic_pointer_cast<uikit::UINavigationController>(root->current());
}

bool AppDelegate::isHomeStack(const uikit::UINavigationController& stack) const {
    // Both routings recognise the home stack by the one name it is created under, whether the
    // storyboard gives it that restoration identifier or only the scene identifier.
    return stack.restorationIdentifier() == kUserHomeNavController ||
           stack.sceneIdentifier() == kUserHomeNavController;
}

void AppDelegate::handleRemoteNotification(const std::string& code) {
    if (!isUserSignedIn()) return;

    auto stack = currentNavigationController();
    const bool homeStackCurrent = stack && isHomeStack(*stack);
    // Stays empty without a stack, a visible controller or a restoration identifier. An empty
    // value differs from the home controller's name, so each of these reads as home not being
    // visible.
    std::optional<std::string> visibleIdentifier;
    if (stack) {
        if (auto visible = stack->visibleViewController())
            visibleIdentifier = visible->restorationIdentifier();
    }
    auto userHome = userHomeService();

    if (code == kRefreshCards) {
        // A refresh never moves the user: unless the home controller itself is visible, the code
        // is dropped, even when another screen of the home stack is showing.
        if (visibleIdentifier != kUserHomeViewController) return;
        if (userHome) {
            // The tab is chosen before the message is handed over, so the message is handled with
            // the right tab already set.
            userHome->setTab(Constants::TAB_HOME);
            userHome->handleNotificationMessage(code);
        }
    } else if (code == kShowReferralScreen) {
        // Logged before any navigation, so the event counts even if the home screen then cannot be
        // shown.
        Constants::logEvent(kReferralPushClickedEvent);
        if (homeStackCurrent) {
            // Already on the home stack: only the screens above its root are removed, and nothing
            // moves when home is visible.
            if (visibleIdentifier != kUserHomeViewController) stack->popToRootViewController(true);
        } else {
            auto root = rootViewController();
            if (!root) return;
            // Set before the home stack is shown, so code that runs during the switch already
            // finds it.
            foundation::UserDefaults::standard()->set(kNotificationKey, true);
            // If the screen cannot be shown, the tab and the message are left out too.
            if (!root->showViewController(kUserHomeNavController)) return;
        }
        if (userHome) {
            userHome->setTab(Constants::TAB_REFERRAL);
            userHome->handleNotificationMessage(code);
        }
    } else if (code == kShowSurveyCheckin) {
        Constants::logEvent(kClearMobileStateEvent);
        // Only stored state is removed; this code changes neither the screen nor the tab.
        foundation::UserDefaults::standard()->removeObject(kMobileStateKey);
    } else {
        std::cout << kCatchAll << std::endl;
    }
}

void AppDelegate::handleDeepLink(const std::optional<DeepLink>& deepLink) {
    if (!isUserSignedIn()) return;
    if (!deepLink) {
        std::cout << kCatchAll << std::endl;
        return;
    }
    const auto* target = deepLink->asTabbedController();
    // Links of another kind, and tabbed links that name a controller other than home, are ignored
    // without a console line.
    if (!target || target->name != kUserHomeViewController) return;

    auto stack = currentNavigationController();
    if (stack && isHomeStack(*stack)) {
        auto visible = stack->visibleViewController();
        const auto visibleIdentifier = visible ? visible->restorationIdentifier() : std::nullopt;
        // A visible controller with no restoration identifier counts as another screen, so the
        // stack goes back to its root.
        if (visibleIdentifier != target->name) stack->popToRootViewController(true);
    } else if (!foundation::UserDefaults::standard()->boolValue(kChatKey)) {
        auto root = rootViewController();
        if (!root) return;
        // The same order as for a referral push: flag first, then the screen, and nothing more if
        // it cannot be shown.
        foundation::UserDefaults::standard()->set(kNotificationKey, true);
        if (!root->showViewController(kUserHomeNavController)) return;
    }
    // Also reached when the chat flag kept the current screen: home still gets its tab and
    // message, although it is not brought to the front.
    if (auto userHome = userHomeService()) {
        userHome->setTab(target->tab);
        userHome->handleDeepLinkMessage(target->tab);
    }
}

// ---- User pool

std::shared_ptr<userpool::PasswordAuthentication> AppDelegate::startPasswordAuthentication() {
    auto login = loginService();
    if (!login) return nullptr;
    // Read now and carried into the posted block, so the later turn acts on the login state at the
    // time of the request.
    const bool showSignIn = login->isSignIn();
    std::weak_ptr<AppDelegate> weakSelf = sharedAs<AppDelegate>();
    // Screen work belongs to the main queue, so it is posted and the login service is returned
    // without waiting for it. The caller may have the service before the sign-in screen is up.
    dispatch::postToMain([weakSelf, showSignIn] {
        auto self = weakSelf.lock();
        if (!self) return;
        // The pool holds no session (it refused the refresh, or never had one): whoever was
        // signed in has been signed out without asking, and what they left goes as after the home
        // screen's sign-out. Asked on the main queue, so a sign-in that ended meanwhile is kept.
        if (!self->isUserSignedIn()) {
            // signOut runs whether or not the sign-in screen is wanted; showSignIn decides only
            // about the screen.
            if (auto userHome = self->userHomeService()) userHome->signOut();
        }
        if (!showSignIn) return;
        if (auto root = self->rootViewController()) root->showViewController(kSignInNavController);
    });
    // Null when the login service does not also implement PasswordAuthentication. The posted work
    // runs in that case too.
    return std::dynamic_pointer_cast<userpool::PasswordAuthentication>(login);
}
