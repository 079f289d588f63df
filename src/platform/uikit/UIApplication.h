#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/NSUserActivity.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIResponder.h"

namespace uikit {

class UIWindow;

enum class UIStatusBarStyle { defaultStyle = 0, lightContent = 1, darkContent = 3 };
enum class UIApplicationState { active, inactive, background };

// Posted on foundation::NotificationCenter::defaultCenter() when the preferred text size changes;
// the user information holds the new category (a std::string) under the key.
inline constexpr const char* UIContentSizeCategoryDidChangeNotification =
    "UIContentSizeCategoryDidChangeNotification";
inline constexpr const char* UIContentSizeCategoryNewValueKey = "UIContentSizeCategoryNewValueKey";

// The running application (one per process, never destroyed): its delegate, windows, status bar
// and the links it opens.
//
// The presenter and tests play the system: launch, the active/background changes, URLs and
// activities handed over from outside, the push device token and remote notifications all enter
// through the "system events" below, which call the delegate on the main queue.
class UIApplication : public UIResponder {
  public:
    using OpenURLHandler = std::function<bool(const foundation::URL&)>;

    static std::shared_ptr<UIApplication> shared();

    // The application owns its delegate, as the platform's main entry does.
    std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

    UIStatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(UIStatusBarStyle style);
    // The status bar over the top of the screen: 375 × 20 points.
    CGRect statusBarFrame() const { return {0, 0, 375, 20}; }
    UIApplicationState applicationState() const { return state_; }

    std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_.lock(); }
    const std::vector<std::shared_ptr<UIWindow>>& windows() const { return windows_; }

    // Asks the system to open `url` (a web page, a phone number, …). Every request is recorded;
    // the handler the presenter installed decides, and `completion` hears its answer on the next
    // main-queue turn. Without a handler nothing can open it: the answer is false.
    void open(const foundation::URL& url, const nlohmann::json& options = nlohmann::json::object(),
              std::function<void(bool)> completion = {});
    const std::vector<foundation::URL>& openedURLs() const { return openedURLs_; }
    void setOpenURLHandler(OpenURLHandler handler) { openURLHandler_ = std::move(handler); }

    // Asks for a push device token. The registrar (the notifications platform) answers later through
    // receiveDeviceToken or receiveRegistrationError; without one, registration fails on the next
    // main-queue turn, as on a device without a push service.
    void registerForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const { return registered_; }
    void setRemoteNotificationRegistrar(std::function<void()> registrar) {
        registrar_ = std::move(registrar);
    }

    const std::string& preferredContentSizeCategory() const { return contentSizeCategory_; }
    // Changes the category and posts UIContentSizeCategoryDidChangeNotification.
    void setPreferredContentSizeCategory(std::string category);

    // ---- System events
    // Starts the application: installs the delegate; when the main storyboard (the bundle's
    // "UIMainStoryboardFile", else "Main") is registered and has an initial scene, creates the window
    // with that scene as root and gives it to the delegate; calls applicationDidFinishLaunching;
    // shows the delegate's window; becomes active.
    void launch(std::shared_ptr<UIApplicationDelegate> delegate,
                const nlohmann::json& launchOptions = nlohmann::json::object());
    void resignActive();
    void becomeActive();
    void enterBackground();
    // The program ends, however it ends (its window closed, a signal). An application always passes
    // through "will resign active" on its way out, so the delegate hears it here even when the
    // application was already inactive or in the background (what happened since, a link opening
    // the messenger say, must not outlive the process); then it enters the background. Once only.
    void terminate();
    void enterForeground();
    bool receiveURL(const foundation::URL& url, const nlohmann::json& options = nlohmann::json::object());
    bool receiveUserActivity(const NSUserActivity& activity);
    void receiveDeviceToken(const foundation::Data& deviceToken);
    void receiveRegistrationError(const foundation::Error& error);
    void receiveRemoteNotification(const nlohmann::json& userInfo,
                                   UIApplicationDelegate::FetchCompletion completion = {});

    struct Private {};
    explicit UIApplication(Private) {}

  private:
    friend class UIWindow;
    void makeKeyWindow(const std::shared_ptr<UIWindow>& window);

    std::shared_ptr<UIApplicationDelegate> delegate_;
    UIStatusBarStyle statusBarStyle_ = UIStatusBarStyle::defaultStyle;
    UIApplicationState state_ = UIApplicationState::inactive;
    bool terminated_ = false;
    std::weak_ptr<UIWindow> keyWindow_;
    std::vector<std::shared_ptr<UIWindow>> windows_;
    std::vector<foundation::URL> openedURLs_;
    OpenURLHandler openURLHandler_;
    std::function<void()> registrar_;
    bool registered_ = false;
    std::string contentSizeCategory_ = "UICTContentSizeCategoryL";
};

}  // namespace uikit
