/*
 * Replaces one child page by another inside this controller's view. setViewControllers does the
 * swap both for code and for a completed user turn; turnPage asks the data source for the
 * neighbour, then either calls it or just lets the transition time pass. A swap first finishes a
 * running transition, then replaces pages_, which loadView also reads, and swaps the views if they
 * are loaded. Appearance calls and parent links are settled before the completion is told.
 */
#include "platform/uikit/UIPageViewController.h"

#include "platform/dispatch/Queue.h"
#include "platform/uikit/UIScreen.h"

namespace uikit {

void UIPageViewController::loadView() {
    auto view = UIView::make(UIScreen::kBounds);
    setView(view);
    if (!pages_.empty()) {
        auto pageView = pages_.front()->view();
        pageView->setFrame(view->bounds());
        pageView->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
        view->addSubview(pageView);
    }
}

void UIPageViewController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> pages,
                                              NavigationDirection direction, bool animated,
                                              std::function<void(bool)> completion) {
    finishPendingTransition();
    auto incoming = pages.empty() ? nullptr : pages.front();
    auto outgoing = pages_.empty() ? nullptr : pages_.front();
    auto self = sharedAs<UIPageViewController>();
    // Used by the paths that schedule no transition: the completion goes through the main queue
    // instead of being called from inside this function.
    auto done = [completion](bool finished) {
        if (completion) dispatch::postToMain([completion, finished] { completion(finished); });
    };
    // An empty list or the page already shown changes nothing, yet the completion still gets true.
    if (!incoming || incoming == outgoing) {
        done(true);
        return;
    }
    pages_ = {incoming};
    didChange("viewControllers");
    if (outgoing) outgoing->willMove(nullptr);
    addChild(incoming);
    auto container = viewIfLoaded();
    auto finishMove = [self, outgoing, incoming] {
        // The parent test spares a page that has gone to another parent by the time the transition
        // ends.
        if (outgoing && outgoing->parent() == self) outgoing->removeFromParent();
        incoming->didMove(self);
    };
    auto removeOutgoing = [outgoing, container] {
        if (outgoing && outgoing->viewIfLoaded() && outgoing->viewIfLoaded()->superview() == container) {
            outgoing->viewIfLoaded()->removeFromSuperview();
        }
    };
    // Without a loaded view there is nothing to animate; loadView will insert the page from
    // pages_.
    if (!container) {
        finishMove();
        done(true);
        return;
    }
    auto pageView = incoming->view();
    pageView->setFrame(container->bounds());
    // A page fills the page view controller's view, whatever size its container gives it.
    pageView->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
    const bool shown = isShown();
    const auto outToken = (shown && outgoing) ? beginAppearanceOf(*outgoing, false, animated) : 0;
    const auto inToken = shown ? beginAppearanceOf(*incoming, true, animated) : 0;
    // The new page goes on top while the old one stays in place until removeOutgoing runs.
    container->addSubview(pageView);
    if (!shown) {
        removeOutgoing();
        finishMove();
        done(true);
        return;
    }
    if (animated) {
        announceTransition({direction == NavigationDirection::forward ? Transition::Kind::push
                                                                      : Transition::Kind::pop,
                            kTransitionDuration, outgoing ? outgoing->viewIfLoaded() : nullptr, pageView});
    }
    scheduleTransition(
        animated ? kTransitionDuration : 0,
        [outgoing, incoming, outToken, inToken, removeOutgoing, finishMove, completion](bool finished) {
            removeOutgoing();
            if (outgoing) endAppearanceOf(*outgoing, outToken);
            endAppearanceOf(*incoming, inToken);
            finishMove();
            if (completion) completion(finished);
        });
}

bool UIPageViewController::turnPage(NavigationDirection direction, bool completes) {
    finishPendingTransition();
    auto source = dataSource();
    if (!source || pages_.empty()) return false;
    auto self = sharedAs<UIPageViewController>();
    // A copy, because setViewControllers replaces pages_ before the delegate is told which pages
    // were shown.
    const auto previous = pages_;
    auto next = direction == NavigationDirection::forward
                    ? source->viewControllerAfter(*this, previous.front())
                    : source->viewControllerBefore(*this, previous.front());
    if (!next) return false;
    // Weak, so that a waiting callback does not itself keep the controller alive; if the
    // controller is gone, the delegate is not told.
    std::weak_ptr<UIPageViewController> weak = self;
    auto tell = [weak, previous, completes](bool finished) {
        auto pvc = weak.lock();
        if (!pvc) return;
        if (auto d = pvc->delegate()) d->didFinishAnimating(*pvc, finished, previous, completes);
    };
    if (completes) {
        // The delegate hears of the turn once the page has settled.
        setViewControllers({next}, direction, true, [tell](bool finished) { tell(finished); });
    } else {
        // A turn that springs back leaves pages_, the views and the parent links untouched. Only
        // the duration passes, then the delegate gets transitionCompleted as false.
        scheduleTransition(kTransitionDuration, tell);
    }
    return true;
}

}  // namespace uikit
