#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "identity/LoginService.h"
#include "identity/UserHomeService.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/notifications/UNUserNotificationCenterDelegate.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/userpool/InteractiveAuthenticationDelegate.h"
#include "shell/PushNotificationDelegate.h"
#include "shell/PushNotificationService.h"
#include "shell/WelcomeService.h"

class RootViewController;

// The application delegate: configures the outside services at launch and binds the shell's
// services, hides the messenger when the app resigns active, hands opened links to the push and
// link service, receives push registration and notifications, routes push codes and link targets
// to the home screen (as the service's PushNotificationDelegate), and answers the user pool's
// request for an interactive sign-in.
//
// Launch: didFinishLaunching returns true at once and the rest of the sequence runs after
// kLaunchWaitSeconds on the main queue's clock (the launch screen stays up that long). Until then
// the window the application created is kept back (window() answers null), so the root container
// loads its first screen only once the user pool is registered and every service is bound; the
// delegate shows the window itself at the end of the sequence.
//
// Pushes: only a text "code" counts. A payload whose "code" is missing or not a text is passed on
// to nobody (in the foreground it is shown like any other notification). The console learns a
// payload's code only, and that a device token arrived, never the token.
//
// Routing: both the push and the link routing recognise the home stack by "UserHomeNavController",
// as its restoration identifier or its storyboard scene identifier.
//
// Create it with std::make_shared (it hands itself out as a weak delegate). Everything runs on the
// main queue except startPasswordAuthentication, which the user pool calls from a worker thread.
class AppDelegate : public uikit::UIResponder,
                    public uikit::UIApplicationDelegate,
                    public notifications::UNUserNotificationCenterDelegate,
                    public PushNotificationDelegate,
                    public userpool::InteractiveAuthenticationDelegate {
  public:
    static constexpr double kLaunchWaitSeconds = 1.0;
    static constexpr const char* kStoryboardName = "Main";
    static constexpr const char* kSignInNavController = "SignInNavController";
    static constexpr const char* kUserHomeNavController = "UserHomeNavController";
    static constexpr const char* kUserHomeViewController = "UserHomeViewController";
    static constexpr const char* kPlatformOptionsType = "plist";

    // Push codes the app acts on; every other code is ignored.
    static constexpr const char* kCodeKey = "code";
    static constexpr const char* kRefreshCards = "refresh-cards";
    static constexpr const char* kShowReferralScreen = "show-referral-screen";
    static constexpr const char* kShowSurveyCheckin = "show-survey-checkin";

    // User-defaults keys read or written here.
    static constexpr const char* kChatKey = "chat";
    static constexpr const char* kNotificationKey = "notification";
    static constexpr const char* kMobileStateKey = "mobilestate";

    AppDelegate() = default;

    // The running application's delegate; null when the application runs another one.
    static std::shared_ptr<AppDelegate> shared();
    // The window's root container; null before the application created the window or when its
    // root is not a RootViewController.
    std::shared_ptr<RootViewController> rootViewController() const;

    // ---- Fields
    std::shared_ptr<uikit::UIWindow> window() const override;
    void setWindow(std::shared_ptr<uikit::UIWindow> window) override;
    std::shared_ptr<uikit::UIStoryboard> storyboard() const;
    // Nothing in the shell assigns these two; the welcome screen clears them after a sign-out.
    std::shared_ptr<uikit::UINavigationController> navigationController() const;
    void setNavigationController(std::shared_ptr<uikit::UINavigationController> controller);
    std::shared_ptr<uikit::UIViewController> viewController() const;
    void setViewController(std::shared_ptr<uikit::UIViewController> controller);
    // The services bound by the launch; null before it has run.
    std::shared_ptr<WelcomeService> welcomeService() const;
    std::shared_ptr<LoginService> loginService() const;
    std::shared_ptr<PushNotificationService> pushNotificationService() const;
    std::shared_ptr<UserHomeService> userHomeService() const;
    // Whether the launch sequence has run to its end (the wait is over).
    bool isLaunched() const;

    // ---- Application life cycle
    bool applicationDidFinishLaunching(uikit::UIApplication& application,
                                       const nlohmann::json& launchOptions) override;
    void applicationWillResignActive(uikit::UIApplication& application) override;
    // Both open-URL entries answer whether the push and link service took the URL.
    bool applicationOpenURL(uikit::UIApplication& application, const foundation::URL& url,
                            const nlohmann::json& options) override;
    bool applicationOpenURL(uikit::UIApplication& application, const foundation::URL& url,
                            const std::optional<std::string>& sourceApplication,
                            const nlohmann::json& annotation);
    // A universal link: answers whether the dynamic-link client takes it; its resolution reaches
    // the push and link service later, when it carries a link and no error.
    bool applicationContinueUserActivity(uikit::UIApplication& application,
                                         const uikit::NSUserActivity& activity,
                                         RestorationHandler restorationHandler) override;

    // ---- Push registration and reception
    // Becomes the notification centre's delegate and asks for alert, badge and sound.
    virtual void registerForPushNotifications();
    // Registers for remote notifications, on the main queue, when the settings say authorised.
    virtual void getNotificationSettings();
    void applicationDidRegisterForRemoteNotifications(uikit::UIApplication& application,
                                                      const foundation::Data& deviceToken) override;
    void applicationDidFailToRegisterForRemoteNotifications(uikit::UIApplication& application,
                                                            const foundation::Error& error) override;
    void applicationDidReceiveRemoteNotification(uikit::UIApplication& application,
                                                 const nlohmann::json& userInfo,
                                                 FetchCompletion completion) override;
    void willPresent(
        notifications::UNUserNotificationCenter& center, const notifications::UNNotification& notification,
        std::function<void(notifications::UNNotificationPresentationOptions)> completionHandler) override;
    void didReceive(notifications::UNUserNotificationCenter& center,
                    const notifications::UNNotificationResponse& response,
                    std::function<void()> completionHandler) override;
    // Passes the three known codes of a payload's text "code" to the push and link service.
    void didReceivePushNotification(const nlohmann::json& userInfo);

    // The token's text form: two lower-case hexadecimal digits per byte, in byte order.
    static std::string deviceTokenText(const foundation::Data& deviceToken);
    // The payload's "code" when it is a text.
    static std::optional<std::string> codeOf(const nlohmann::json& userInfo);

    // ---- Routing (PushNotificationDelegate); act only while the pool has a signed-in user
    void handleDeepLink(const std::optional<DeepLink>& deepLink) override;
    void handleRemoteNotification(const std::string& code) override;

    // ---- User pool: an interactive sign-in is needed. Any thread.
    // On the main queue: signs out through the user-home service when the pool then holds no
    // session, and shows the sign-in stack when the login service allows it. Always answers the
    // login service as the password-authentication handler. Before the launch has bound the login
    // service it answers null, which fails the waiting pool request.
    std::shared_ptr<userpool::PasswordAuthentication> startPasswordAuthentication() override;

  private:
    // Steps after the launch wait.
    void finishLaunching();
    void configurePlatform();
    // The root container's current navigation controller; null when there is none.
    std::shared_ptr<uikit::UINavigationController> currentNavigationController() const;
    bool isHomeStack(const uikit::UINavigationController& stack) const;
    bool isUserSignedIn() const;

    // Written during launch on the main queue; the user pool reads loginService_ from a worker.
    mutable std::mutex mutex_;
    std::shared_ptr<uikit::UIWindow> window_;
    std::shared_ptr<uikit::UIStoryboard> storyboard_;
    std::shared_ptr<uikit::UINavigationController> navigationController_;
    std::shared_ptr<uikit::UIViewController> viewController_;
    std::shared_ptr<WelcomeService> welcomeService_;
    std::shared_ptr<LoginService> loginService_;
    std::shared_ptr<PushNotificationService> pushNotificationService_;
    std::shared_ptr<UserHomeService> userHomeService_;
    bool launchStarted_ = false;
    bool launched_ = false;
};
