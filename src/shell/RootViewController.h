#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextFieldDelegate.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

// Two roles in one class.
//
// Root container: the window's root (the storyboard's initial scene) always shows one full-screen
// navigation controller, `current()`, and replaces it with a cross-dissolve of 0.3 s on request.
// Its view loads "SplashNavController" first. The container operations are called on this root
// instance only (reached through the app delegate), on the main queue.
//
// Base screen: every screen of the app derives from it for keyboard-aware scroll insets, the field
// being edited, a text-size hook and a progress alert. Derived screens replace viewDidLoad and do
// not run this one, so only the root instance does the container set-up.
//
// Switches asked for while a transition runs: `current()` changes only when a transition ends, so
// starting a second one at once would dissolve from a child that is already leaving. Such a switch
// waits instead, and only the last one asked for runs when the running transition ends; the ones
// it supersedes are dropped without their views ever loading (their completions still run). So
// when B and then C are asked for during the fade to A, A finishes and C follows; B never shows.
class RootViewController : public uikit::UIViewController, public uikit::UITextFieldDelegate {
  public:
    static constexpr double kFadeDuration = 0.3;
    // The longest a change of screens waits on an answer (uikit::awaitScreenChange): a request's
    // own time-out (a URL request's default, which the pool's and the backend's requests keep), by
    // which the answer, or its failure, has come.
    static constexpr double kAnswerWaitSeconds = 60.0;
    static constexpr const char* kSplashNavController = "SplashNavController";
    static constexpr const char* kWelcomeNavController = "WelcomeNavController";
    // The one-shot flag under which the push routing asks the next switch to leave the screen alone.
    static constexpr const char* kNotificationFlagKey = "notification";

    RootViewController() = default;
    ~RootViewController() override = default;

    // ---- Container (root instance, main queue)
    // Shows the storyboard navigation controller `identifier`. True when it switched (or queued
    // the switch behind a running one) and when it only consumed the one-shot "notification" flag;
    // false for an empty identifier and for one that names no navigation-controller scene, in
    // which case nothing changes.
    virtual bool showViewController(const std::string& identifier);
    virtual void showWelcomeViewController();
    // Signing out lands on the welcome stack.
    virtual void showLogout();
    // The child shown by the last completed transition (the splash stack after the view loaded);
    // during a transition it still holds the outgoing child.
    std::shared_ptr<uikit::UIViewController> current() const { return current_; }
    // Whether a fade is running (for routing code and tests).
    bool isTransitioning() const { return transitioning_; }

    // ---- Base screen
    // Targets of the keyboard notifications that derived screens register (observeKeyboard()).
    virtual void keyboardWillShow(const foundation::Notification& notification);
    virtual void keyboardWillHide(const foundation::Notification& notification);
    // Target of a tap recogniser on contentView: ends editing of the active field.
    virtual void returnTextView(uikit::UIGestureRecognizer& gesture);
    // The new text-size category name; the base does nothing with it.
    virtual void contentSizeDidChange(const std::string& size) {}
    // Presents a title-less alert with `message` and a running spinner, and no buttons. The caller
    // dismisses it through the platform when done.
    virtual void newAlert(const std::string& message);
    // That alert, not yet presented, for screens of other kinds that show the same progress alert.
    static std::shared_ptr<uikit::UIAlertController> makeProgressAlert(const std::string& message);

    // UITextFieldDelegate, inherited by every derived screen that sets itself as a field's delegate.
    bool textFieldShouldBeginEditing(uikit::UITextField& textField) override;
    bool textFieldShouldReturn(uikit::UITextField& textField) override;

    // ---- Fields
    std::shared_ptr<uikit::UITextField> activeField() const { return activeField_; }
    void setActiveField(std::shared_ptr<uikit::UITextField> field) { activeField_ = std::move(field); }
    const std::optional<uikit::CGPoint>& lastOffset() const { return lastOffset_; }
    void setLastOffset(std::optional<uikit::CGPoint> offset) { lastOffset_ = offset; }
    const std::optional<double>& keyboardHeight() const { return keyboardHeight_; }
    void setKeyboardHeight(std::optional<double> height) { keyboardHeight_ = height; }
    // Outlets, held weakly: the view tree owns them.
    std::shared_ptr<uikit::UIScrollView> scrollView() const { return scrollView_.lock(); }
    void setScrollView(const std::shared_ptr<uikit::UIScrollView>& view) { scrollView_ = view; }
    std::shared_ptr<uikit::UIView> contentView() const { return contentView_.lock(); }
    void setContentView(const std::shared_ptr<uikit::UIView>& view) { contentView_ = view; }
    std::shared_ptr<uikit::NSLayoutConstraint> constraintContentHeight() const {
        return constraintContentHeight_.lock();
    }
    void setConstraintContentHeight(const std::shared_ptr<uikit::NSLayoutConstraint>& constraint) {
        constraintContentHeight_ = constraint;
    }

    // ---- Platform overrides
    // Root set-up: the splash stack as the first child, and the text-size observation.
    void viewDidLoad() override;
    // Stops the keyboard observation that derived screens start in viewWillAppear.
    void viewWillDisappear(bool animated) override;

  protected:
    // For derived form screens' viewWillAppear: keyboardWillShow/keyboardWillHide follow the
    // keyboard notifications until viewWillDisappear.
    void observeKeyboard();
    // For derived form screens' viewDidLoad: a tap on contentView ends editing (returnTextView).
    void addReturnTapRecognizer();
    // For derived form screens' loadView: a scroll view filling the root view, holding a content
    // view of the same size, both recorded as the outlets the keyboard insets work on. Returns the
    // content view, where the form's controls go.
    std::shared_ptr<uikit::UIView> addScrollingContent();

  private:
    struct PendingSwitch {
        std::shared_ptr<uikit::UINavigationController> incoming;
        std::vector<std::function<void()>> completions;
    };

    void contentSizeDidChangeNotification(const foundation::Notification& notification);
    void animateFadeTransition(std::shared_ptr<uikit::UINavigationController> incoming,
                               std::function<void()> completion = {});
    // Shows `child` filling the container at once, as its first child.
    void embed(std::shared_ptr<uikit::UINavigationController> child);
    void startFade(std::shared_ptr<uikit::UINavigationController> incoming,
                   std::vector<std::function<void()>> completions);
    std::shared_ptr<uikit::UINavigationController> instantiateNavigationController(
        const std::string& identifier);

    std::shared_ptr<uikit::UIViewController> current_;
    std::shared_ptr<uikit::UITextField> activeField_;
    std::optional<uikit::CGPoint> lastOffset_;
    std::optional<double> keyboardHeight_;
    std::weak_ptr<uikit::UIScrollView> scrollView_;
    std::weak_ptr<uikit::UIView> contentView_;
    std::weak_ptr<uikit::NSLayoutConstraint> constraintContentHeight_;

    bool transitioning_ = false;
    std::optional<PendingSwitch> pending_;
};
