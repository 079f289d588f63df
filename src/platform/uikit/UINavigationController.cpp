/*
 * Keeps a stack of child controllers and swaps the top one's view into its own view, beneath the
 * bar. Push and pop first finish a running transition, then change the stack, report it and hand
 * over to showTop, which does the view work and schedules the ending. While the view is not
 * loaded, only the stack and the parent links change, and loadView later picks up whichever screen
 * is then on top. The bar covers part of that screen, so insetUnderBar runs again when the top
 * screen or the bar's hidden state changes.
 */
#include "platform/uikit/UINavigationController.h"

#include <algorithm>
#include <stdexcept>

#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"

namespace uikit {

UINavigationController::UINavigationController() : navigationBar_(std::make_shared<UINavigationBar>()) {}

std::shared_ptr<UINavigationController> UINavigationController::make(std::shared_ptr<UIViewController> root) {
    auto nav = std::make_shared<UINavigationController>();
    // The root is pushed here rather than in the constructor because showTop needs a shared
    // pointer to this object, which exists only after make_shared returns. A null root leaves the
    // stack empty.
    if (root) nav->pushViewController(std::move(root), false);
    return nav;
}

void UINavigationController::loadView() {
    auto view = UIView::make(UIScreen::kBounds);
    setView(view);
    if (auto top = topViewController()) {
        auto topView = top->view();
        topView->setFrame(view->bounds());
        view->addSubview(topView);
    }
    navigationBar_->setHidden(navigationBarHidden_);
    // Added after the screen so that it lies above it; showTop later looks for the bar among the
    // subviews to place new screens below it.
    view->addSubview(navigationBar_);
    insetUnderBar(topViewController());
}

// Only direct subviews of an already loaded screen are adjusted. With a bar ending at y 64 and the
// screen at y 0, a scroll view at y 20 gets an inset of 44, and one at y 100 gets max(0, -36) = 0.
// A hidden bar counts as ending at 0, which takes earlier insets back.
void UINavigationController::insetUnderBar(const std::shared_ptr<UIViewController>& screen) const {
    auto root = screen ? screen->viewIfLoaded() : nullptr;
    if (!root) return;
    const double barBottom = navigationBarHidden_ ? 0 : navigationBar_->frame().maxY();
    for (const auto& subview : root->subviews()) {
        auto scroll = std::dynamic_pointer_cast<UIScrollView>(subview);
        if (!scroll) continue;
        const double top = root->frame().minY() + scroll->frame().minY();
        scroll->setBarInset(std::max(0.0, barBottom - top));
    }
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) return presented;
    auto top = topViewController();
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

void UINavigationController::pushViewController(std::shared_ptr<UIViewController> controller, bool animated) {
    if (!controller) return;
    // Checked before anything else changes, so a throw leaves the stack and a running transition
    // as they were.
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        throw std::invalid_argument("pushing a view controller that is already on the navigation stack");
    }
    // The old transition's ending must run first: if a screen were popped and pushed again before
    // it ran, that ending would find this controller as its parent and remove it.
    finishPendingTransition();
    auto outgoing = topViewController();
    stack_.push_back(controller);
    addChild(controller);
    didChange("viewControllers");
    showTop(outgoing, controller, {}, animated);
}

std::shared_ptr<UIViewController> UINavigationController::popViewController(bool animated) {
    finishPendingTransition();
    // The root is never popped; an empty stack gives null as well.
    if (stack_.size() < 2) return nullptr;
    auto outgoing = stack_.back();
    stack_.pop_back();
    didChange("viewControllers");
    // Only announces the move; the parent link itself goes in showTop's finishMove, once the
    // change has ended.
    outgoing->willMove(nullptr);
    showTop(outgoing, stack_.back(), {outgoing}, animated);
    return outgoing;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewController(
    bool animated) {
    finishPendingTransition();
    if (stack_.size() < 2) return {};
    // For a stack of root, A, B this takes A and B. B is the outgoing screen whose view is
    // replaced, while both are passed as leaving so that both lose their parent.
    std::vector<std::shared_ptr<UIViewController>> popped(stack_.begin() + 1, stack_.end());
    stack_.resize(1);
    didChange("viewControllers");
    for (const auto& c : popped) c->willMove(nullptr);
    showTop(popped.back(), stack_.front(), popped, animated);
    return popped;
}

// An empty `leaving` marks a push, which decides between didMove and removeFromParent at the end
// and the kind of transition announced.
void UINavigationController::showTop(const std::shared_ptr<UIViewController>& outgoing,
                                     const std::shared_ptr<UIViewController>& incoming,
                                     std::vector<std::shared_ptr<UIViewController>> leaving, bool animated) {
    auto self = sharedAs<UINavigationController>();
    const bool pushing = leaving.empty();
    // Holding `self` keeps this controller alive until the scheduled ending has run.
    auto finishMove = [self, incoming, pushing, leaving] {
        for (const auto& c : leaving) {
            if (c->parent() == self) c->removeFromParent();
        }
        if (pushing) incoming->didMove(self);
    };
    auto container = viewIfLoaded();
    if (!container) {
        finishMove();
        return;
    }
    auto incomingView = incoming->view();
    incomingView->setFrame(container->bounds());
    const bool shown = isShown();
    // Appearance calls are made only while this controller is itself shown. The tokens tie each
    // begin to its end in the scheduled block; 0 stands for no begin.
    const auto outToken = (shown && outgoing) ? beginAppearanceOf(*outgoing, false, animated) : 0;
    const auto inToken = shown ? beginAppearanceOf(*incoming, true, animated) : 0;
    // The screens go under the bar.
    const auto& list = container->subviews();
    const auto bar = std::find(list.begin(), list.end(), navigationBar_);
    // The bar's index is the insertion point: with subviews old, bar the index is 1 and the result
    // is old, new, bar. The old view stays until removeOutgoing.
    container->insertSubview(incomingView, static_cast<std::size_t>(bar - list.begin()));
    insetUnderBar(incoming);
    auto removeOutgoing = [outgoing, incoming, container] {
        // The superview test leaves the view alone if it has been moved elsewhere in the meantime.
        if (outgoing && outgoing != incoming && outgoing->viewIfLoaded() &&
            outgoing->viewIfLoaded()->superview() == container) {
            outgoing->viewIfLoaded()->removeFromSuperview();
        }
    };
    if (!shown) {
        removeOutgoing();
        finishMove();
        return;
    }
    if (animated) {
        announceTransition({pushing ? Transition::Kind::push : Transition::Kind::pop, kTransitionDuration,
                            outgoing ? outgoing->viewIfLoaded() : nullptr, incomingView});
    }
    // A change without animation takes the same path with duration 0, so the order of the ending
    // is the same: view out, outgoing appearance ended, incoming appearance ended, parent links
    // settled.
    scheduleTransition(animated ? kTransitionDuration : 0,
                       [self, outgoing, incoming, outToken, inToken, removeOutgoing, finishMove](bool) {
                           removeOutgoing();
                           if (outgoing) self->endAppearanceOf(*outgoing, outToken);
                           self->endAppearanceOf(*incoming, inToken);
                           finishMove();
                       });
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool /*animated*/) {
    if (navigationBarHidden_ == hidden) return;
    navigationBarHidden_ = hidden;
    navigationBar_->setHidden(hidden);
    // Runs before didChange, so whoever hears of the change already finds the new insets.
    insetUnderBar(topViewController());
    didChange("navigationBarHidden");
}

void UINavigationController::setToolbarHidden(bool hidden, bool /*animated*/) {
    if (toolbarHidden_ == hidden) return;
    toolbarHidden_ = hidden;
    didChange("toolbarHidden");
}

}  // namespace uikit
