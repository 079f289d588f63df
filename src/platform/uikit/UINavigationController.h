#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {

// A stack of screens with a navigation bar (shown by default) and a toolbar (hidden by default).
// Only the top screen's view is in the navigation controller's view; a push covers the old top
// (it disappears) and a pop uncovers the one below (it appears again). The stack changes at once;
// the popped screens leave their parent when the change ends. A screen's scroll views that the
// shown bar covers get that much top inset, so their content starts below the bar.
class UINavigationController : public UIViewController {
  public:
    UINavigationController();
    static std::shared_ptr<UINavigationController> make(std::shared_ptr<UIViewController> root);

    // Pushing a screen that is already on the stack throws std::invalid_argument.
    void pushViewController(std::shared_ptr<UIViewController> controller, bool animated);
    // The popped screen; null when only the root is left.
    std::shared_ptr<UIViewController> popViewController(bool animated);
    // The popped screens, bottom first; empty when only the root is left.
    std::vector<std::shared_ptr<UIViewController>> popToRootViewController(bool animated);

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<UIViewController> topViewController() const;
    // What this stack shows: a controller presented by it or by its top screen, else the top screen.
    std::shared_ptr<UIViewController> visibleViewController() const;

    std::shared_ptr<UINavigationBar> navigationBar() const { return navigationBar_; }
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    // The bar's state changes at once; `animated` is for the presenter.
    void setNavigationBarHidden(bool hidden, bool animated);
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated);

  protected:
    void loadView() override;

  private:
    // Shows `incoming` in place of the current top view; `leaving` are the screens taken off the
    // stack (their parent link goes when the change ends).
    void showTop(const std::shared_ptr<UIViewController>& outgoing,
                 const std::shared_ptr<UIViewController>& incoming,
                 std::vector<std::shared_ptr<UIViewController>> leaving, bool animated);

    void insetUnderBar(const std::shared_ptr<UIViewController>& screen) const;

    std::vector<std::shared_ptr<UIViewController>> stack_;
    std::shared_ptr<UINavigationBar> navigationBar_;
    bool navigationBarHidden_ = false;
    bool toolbarHidden_ = true;
};

}  // namespace uikit
