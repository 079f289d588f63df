/*
 * Keeps the process-wide application state and passes system events on to the delegate. The
 * active, inactive and background changes form a small state machine: each step returns early when
 * it does not apply, stores the new state, reports it through didChange and only then calls the
 * delegate, so callbacks read the new state. Answers to outgoing requests (opening a link,
 * registering for notifications) are posted to the main queue instead of being given inside the
 * call. Without a delegate the state still changes, and incoming links are answered with false.
 */
#include "platform/uikit/UIApplication.h"

#include <algorithm>
#include <any>
#include <map>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace uikit {

std::shared_ptr<UIApplication> UIApplication::shared() {
    // The shared pointer itself is allocated and never freed, so the application outlives static
    // destructors that may still use it at exit.
    static auto* app = new std::shared_ptr<UIApplication>(std::make_shared<UIApplication>(Private{}));
    return *app;
}

void UIApplication::setStatusBarStyle(UIStatusBarStyle style) {
    if (statusBarStyle_ == style) return;
    statusBarStyle_ = style;
    didChange("statusBarStyle");
}

void UIApplication::makeKeyWindow(const std::shared_ptr<UIWindow>& window) {
    // The list owns the window and holds it once, however often it becomes key; keyWindow_ is only
    // a weak reference.
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
    if (keyWindow_.lock() == window) return;
    keyWindow_ = window;
    didChange("keyWindow");
}

void UIApplication::open(const foundation::URL& url, const nlohmann::json& /*options*/,
                         std::function<void(bool)> completion) {
    openedURLs_.push_back(url);
    didChange("openedURLs");
    // The handler runs inside this call, after the request was recorded; only its answer waits for
    // the main queue.
    const bool opened = openURLHandler_ ? openURLHandler_(url) : false;
    if (completion) dispatch::postToMain([completion, opened] { completion(opened); });
}

void UIApplication::registerForRemoteNotifications() {
    if (registrar_) {
        // The registrar is now responsible for the answer, so the failure below must not be posted
        // too.
        dispatch::postToMain(registrar_);
        return;
    }
    auto self = shared();
    dispatch::postToMain([self] {
        self->receiveRegistrationError(foundation::makeError(
            "NSCocoaErrorDomain", 3010, "remote notifications are not supported in this environment"));
    });
}

void UIApplication::setPreferredContentSizeCategory(std::string category) {
    if (contentSizeCategory_ == category) return;
    // Stored before anyone is told, so observers that read the category back get the same value as
    // the notification carries.
    contentSizeCategory_ = std::move(category);
    didChange("preferredContentSizeCategory");
    foundation::NotificationCenter::defaultCenter()->post(
        UIContentSizeCategoryDidChangeNotification, this,
        {{UIContentSizeCategoryNewValueKey, std::any(contentSizeCategory_)}});
}

void UIApplication::launch(std::shared_ptr<UIApplicationDelegate> delegate,
                           const nlohmann::json& launchOptions) {
    delegate_ = std::move(delegate);
    const auto storyboardName =
        foundation::Bundle::main()->stringForInfoKey("UIMainStoryboardFile").value_or("Main");
    if (delegate_ && UIStoryboard::isRegistered(storyboardName)) {
        if (auto root = UIStoryboard::named(storyboardName)->instantiateInitialViewController()) {
            auto window = UIWindow::make();
            window->setRootViewController(root);
            // The delegate gets the window before applicationDidFinishLaunching, so that callback
            // can already use it. The application keeps no reference here: a delegate that ignores
            // setWindow lets the window go.
            delegate_->setWindow(window);
        }
    }
    if (delegate_) delegate_->applicationDidFinishLaunching(*this, launchOptions);
    if (delegate_) {
        // Read back from the delegate because the callback may have built or replaced the window,
        // as it must when no storyboard is registered.
        if (auto window = delegate_->window()) window->makeKeyAndVisible();
    }
    becomeActive();
}

void UIApplication::resignActive() {
    if (state_ != UIApplicationState::active) return;
    state_ = UIApplicationState::inactive;
    didChange("applicationState");
    if (delegate_) delegate_->applicationWillResignActive(*this);
}

void UIApplication::becomeActive() {
    // From the background the delegate hears "will enter foreground" first, then "did become
    // active". The state is tested again afterwards because a callback may already have made the
    // application active.
    if (state_ == UIApplicationState::background) enterForeground();
    if (state_ == UIApplicationState::active) return;
    state_ = UIApplicationState::active;
    didChange("applicationState");
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
}

void UIApplication::enterBackground() {
    if (state_ == UIApplicationState::background) return;
    // Passes through inactive first, so an active application's delegate hears both callbacks in
    // order; does nothing when already inactive.
    resignActive();
    state_ = UIApplicationState::background;
    didChange("applicationState");
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
}

void UIApplication::terminate() {
    if (terminated_) return;
    // Set before the callbacks, so a terminate called from one of them returns at once.
    terminated_ = true;
    if (state_ == UIApplicationState::active) {
        resignActive();
    } else if (delegate_) {
        // resignActive would return early in this state, so the delegate is called directly. From
        // the background, enterBackground below then does nothing and its callback is not
        // repeated.
        delegate_->applicationWillResignActive(*this);
    }
    enterBackground();
}

void UIApplication::enterForeground() {
    if (state_ != UIApplicationState::background) return;
    state_ = UIApplicationState::inactive;
    didChange("applicationState");
    if (delegate_) delegate_->applicationWillEnterForeground(*this);
}

bool UIApplication::receiveURL(const foundation::URL& url, const nlohmann::json& options) {
    return delegate_ ? delegate_->applicationOpenURL(*this, url, options) : false;
}

bool UIApplication::receiveUserActivity(const NSUserActivity& activity) {
    return delegate_ ? delegate_->applicationContinueUserActivity(*this, activity, {}) : false;
}

void UIApplication::receiveDeviceToken(const foundation::Data& deviceToken) {
    // Set first, so the delegate already sees the application as registered.
    registered_ = true;
    if (delegate_) delegate_->applicationDidRegisterForRemoteNotifications(*this, deviceToken);
}

void UIApplication::receiveRegistrationError(const foundation::Error& error) {
    if (delegate_) delegate_->applicationDidFailToRegisterForRemoteNotifications(*this, error);
}

void UIApplication::receiveRemoteNotification(const nlohmann::json& userInfo,
                                              UIApplicationDelegate::FetchCompletion completion) {
    if (!completion) completion = [](UIBackgroundFetchResult) {};
    if (delegate_) {
        delegate_->applicationDidReceiveRemoteNotification(*this, userInfo, std::move(completion));
    } else {
        completion(UIBackgroundFetchResult::noData);
    }
}

}  // namespace uikit
