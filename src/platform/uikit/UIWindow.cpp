/*
 * Swaps a window's root screen and shows the window, pairing each appearance start with an end
 * posted to the main queue. In a hidden window a new root is only stored, and its view loads once
 * makeKeyAndVisible runs. The tokens from beginAppearance travel in the posted task, so an end
 * that a newer change has overtaken does nothing.
 */
#include "platform/uikit/UIWindow.h"

#include "platform/dispatch/Queue.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {

UIWindow::UIWindow() : UIView(UIScreen::kBounds) {
    setHidden(true);
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    if (root_ == controller) return;
    auto old = std::move(root_);
    root_ = controller;
    didChange("rootViewController");
    if (isHidden()) {
        if (old && old->viewIfLoaded() && old->viewIfLoaded()->superview().get() == this) {
            old->viewIfLoaded()->removeFromSuperview();
        }
        return;
    }
    const auto oldToken = old ? old->beginAppearance(false, false) : 0;
    std::uint64_t newToken = 0;
    if (controller) {
        auto view = controller->view();
        view->setFrame(bounds());
        // Starts before the insertion, so viewWillAppear runs while the view is still outside the
        // window.
        newToken = controller->beginAppearance(true, false);
        insertSubview(view, 0);
    }
    if (old && old->viewIfLoaded() && old->viewIfLoaded()->superview().get() == this) {
        old->viewIfLoaded()->removeFromSuperview();
    }
    // The captured pointers keep both controllers alive until their "did" callbacks have run, even
    // though root_ no longer holds the old one.
    dispatch::postToMain([old, controller, oldToken, newToken] {
        if (old) old->endAppearance(oldToken);
        if (controller) controller->endAppearance(newToken);
    });
}

void UIWindow::makeKeyAndVisible() {
    auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
    UIApplication::shared()->makeKeyWindow(self);
    if (!isHidden()) return;
    if (root_) {
        auto view = root_->view();
        view->setFrame(bounds());
        if (view->superview().get() != this) insertSubview(view, 0);  // hidden: no appearance yet
    }
    setHidden(false);
    if (!root_) return;
    const auto token = root_->beginAppearance(true, false);
    auto root = root_;
    dispatch::postToMain([root, token] { root->endAppearance(token); });
}

bool UIWindow::isKeyWindow() const {
    return UIApplication::shared()->keyWindow().get() == this;
}

}  // namespace uikit
