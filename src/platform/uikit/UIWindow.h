#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

namespace uikit {

class UIViewController;

// Keyboard notifications (posted on foundation::NotificationCenter::defaultCenter() by the input
// interface) and the keys of their user information, which hold CGRect / double values.
inline constexpr const char* UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* UIKeyboardAnimationDurationUserInfoKey =
    "UIKeyboardAnimationDurationUserInfoKey";

// The window: the root of what the screen shows. It starts hidden; makeKeyAndVisible shows it and
// its root view controller (whose view loads then, not before) and makes it the application's key
// window. Views of presented controllers are added on top of the root's view.
class UIWindow : public UIView {
  public:
    UIWindow();
    static std::shared_ptr<UIWindow> make() { return std::make_shared<UIWindow>(); }

    std::shared_ptr<UIViewController> rootViewController() const { return root_; }
    // Replaces the root; in a shown window the old root disappears and the new one appears.
    void setRootViewController(std::shared_ptr<UIViewController> controller);
    void makeKeyAndVisible();
    bool isKeyWindow() const;

  private:
    std::shared_ptr<UIViewController> root_;
};

}  // namespace uikit
