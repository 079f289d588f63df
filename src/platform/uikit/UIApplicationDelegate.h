#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/NSUserActivity.h"

namespace uikit {

class UIApplication;
class UIResponder;
class UIWindow;

enum class UIBackgroundFetchResult { newData, noData, failed };

// What the application tells its delegate. Every callback is optional: the defaults do nothing and
// answer as the platform does for a delegate without that callback. All run on the main queue.
class UIApplicationDelegate {
  public:
    using RestorationHandler = std::function<void(const std::vector<std::shared_ptr<UIResponder>>&)>;
    using FetchCompletion = std::function<void(UIBackgroundFetchResult)>;

    virtual ~UIApplicationDelegate() = default;

    // The window the application creates from the main storyboard is stored here.
    virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
    virtual void setWindow(std::shared_ptr<UIWindow> window) {}

    virtual bool applicationDidFinishLaunching(UIApplication& application,
                                               const nlohmann::json& launchOptions) {
        return true;
    }
    virtual void applicationWillResignActive(UIApplication& application) {}
    virtual void applicationDidBecomeActive(UIApplication& application) {}
    virtual void applicationDidEnterBackground(UIApplication& application) {}
    virtual void applicationWillEnterForeground(UIApplication& application) {}

    // A URL of the application's scheme or domains opened from outside; answers whether it was taken.
    virtual bool applicationOpenURL(UIApplication& application, const foundation::URL& url,
                                    const nlohmann::json& options) {
        return false;
    }
    // A universal link and other handed-over activities; answers whether it was taken.
    virtual bool applicationContinueUserActivity(UIApplication& application, const NSUserActivity& activity,
                                                 RestorationHandler restorationHandler) {
        return false;
    }

    virtual void applicationDidRegisterForRemoteNotifications(UIApplication& application,
                                                              const foundation::Data& deviceToken) {}
    virtual void applicationDidFailToRegisterForRemoteNotifications(UIApplication& application,
                                                                    const foundation::Error& error) {}
    // The completion must be called once the notification is handled.
    virtual void applicationDidReceiveRemoteNotification(UIApplication& application,
                                                         const nlohmann::json& userInfo,
                                                         FetchCompletion completion) {
        if (completion) completion(UIBackgroundFetchResult::noData);
    }
};

}  // namespace uikit
