/*
 * Runs the life of a screen: loading its view, its appearance callbacks, its children, and the
 * timed changes that swap, present or dismiss screens. A change begins with beginAppearance, which
 * returns a token, and is closed by endAppearance with that token from the finish function given
 * to scheduleTransition. Starting a change first finishes the one still pending on the same
 * controller, so a controller has at most one running. Views are put into the window after
 * beginAppearance, so the notice from the view tree finds the state already set and does not
 * repeat the callbacks. Counters shared by the whole program record whether screens are changing
 * and whether a change is awaited.
 */
#include "platform/uikit/UIViewController.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "platform/dispatch/Queue.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPageViewController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/ScreenTransition.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIWindow.h"

namespace uikit {
namespace {

// Numbers start at 1 and are shared by all controllers, which leaves 0 free to mean that no change
// was begun.
std::uint64_t nextAppearanceToken() {
    static std::uint64_t next = 0;
    return ++next;
}

std::string describe(const UIViewController& controller) {
    if (controller.sceneIdentifier()) return "scene '" + *controller.sceneIdentifier() + "'";
    return std::string("a ") + typeid(controller).name();
}

// How many screen changes run. Each holds one count while it runs, given back when it ends or when
// its change is dropped unfinished (its queue gone).
int& screenChangesRunning() {
    static int count = 0;
    return count;
}
// The controller whose announced change is one of screens, until it schedules that change.
const UIViewController*& screenChangeAnnounced() {
    static const UIViewController* by = nullptr;
    return by;
}
// Cannot be copied, so one hold gives back exactly the one count it took.
struct ScreenChangeHold {
    ScreenChangeHold() { ++screenChangesRunning(); }
    ~ScreenChangeHold() { --screenChangesRunning(); }
    ScreenChangeHold(const ScreenChangeHold&) = delete;
    ScreenChangeHold& operator=(const ScreenChangeHold&) = delete;
};
}  // namespace

// One scheduled change. The queued task owns it and the controller keeps only a weak link;
// whichever of them calls run first ends the change.
struct UIViewController::Pending {
    bool done = false;
    std::function<void(bool)> finish;
    std::unique_ptr<ScreenChangeHold> hold;

    void run(bool finished) {
        if (done) return;
        // Set before anything else runs, so a call from inside finish, or the timer firing after
        // an early end, does nothing.
        done = true;
        // Input is taken again as the change ends, before what its end sets off.
        hold.reset();
        // Moved out so that the controllers it captured are released after the call, even though
        // the queue may hold this object until its time comes.
        auto f = std::move(finish);
        finish = nullptr;
        if (f) f(finished);
    }
};

bool isScreenTransitionRunning() {
    return screenChangesRunning() > 0;
}

namespace {
struct AwaitedChange {
    std::uint64_t awaited = 0;  // the awaited change's number; 0: none is awaited
    std::uint64_t last = 0;     // the last number given
    std::uint64_t refusals = 0;
};
AwaitedChange& awaitedChange() {
    static AwaitedChange state;
    return state;
}
}  // namespace

void awaitScreenChange(double boundSeconds) {
    auto& state = awaitedChange();
    // The number tells waits apart. If wait 1 is replaced by wait 2, the timer of wait 1 finds 2
    // here and leaves it alone; a wait already answered leaves 0, which matches no number.
    const auto number = state.awaited = ++state.last;
    dispatch::postToMainAfter(boundSeconds, [number] {
        if (awaitedChange().awaited == number) refuseScreenChange();
    });
}

void refuseScreenChange() {
    auto& state = awaitedChange();
    // Without a pending wait nothing is counted, so a late or repeated refusal has no effect.
    if (state.awaited == 0) return;
    state.awaited = 0;
    ++state.refusals;
}

bool isScreenChangeAwaited() {
    return awaitedChange().awaited != 0;
}

std::uint64_t screenChangeRefusals() {
    return awaitedChange().refusals;
}

UIViewController::~UIViewController() = default;

// ---- View

std::shared_ptr<UIView> UIViewController::view() {
    // While loading, this returns what is there so far, possibly null, so a loadView that asks for
    // the view does not start loading again. A view given through setView beforehand skips the
    // loading and viewDidLoad too.
    if (view_ || loading_) return view_;
    loading_ = true;
    loadView();
    // Covers a loadView that set no view, so the steps below can rely on one.
    if (!view_) setView(UIView::make(UIScreen::kBounds));
    performEmbedSegues();
    loading_ = false;
    // Comes after the embedded children are in place, so viewDidLoad can reach them.
    viewDidLoad();
    return view_;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
    if (view_ == view) return;
    // The old view forgets this controller, or it would go on reporting its screen changes and
    // layout passes here.
    if (view_) view_->controller_.reset();
    view_ = std::move(view);
    if (view_) view_->controller_ = sharedAs<UIViewController>();
    didChange("view");
}

void UIViewController::loadView() {
    setView(UIView::make(UIScreen::kBounds));
}

void UIViewController::performEmbedSegues() {
    auto board = storyboard_;
    if (!board) return;
    for (const auto& def : board->embedSegues(*this)) {
        auto destination = board->instantiateViewController(def.destination);
        auto self = sharedAs<UIViewController>();
        UIStoryboardSegue segue(def.identifier, self, destination, UIStoryboardSegueKind::embed);
        // Runs before destination->view() below, so data handed over here is ready when that call
        // loads the view.
        prepare(segue, nullptr);
        // A definition without a container, or one whose lookup gives null, places the child in
        // the root view.
        std::shared_ptr<UIView> container = def.container ? def.container(*this) : view_;
        if (!container) container = view_;
        addChild(destination);
        auto childView = destination->view();
        childView->setFrame(container->bounds());
        // An embedded screen fills its container view whatever size the container takes later.
        childView->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
        container->addSubview(childView);
        destination->didMove(self);
    }
}

// ---- Appearance

std::uint64_t UIViewController::beginAppearance(bool appearing, bool animated) {
    const auto target = appearing ? AppearanceState::appearing : AppearanceState::disappearing;
    // Already on the requested side: the token 0 tells the caller that there is nothing to end.
    // Reversing a change that is still running does pass, and its new token makes the old one
    // stale.
    if (appearing && isShown()) return 0;
    if (!appearing && !isShown()) return 0;
    auto self = sharedAs<UIViewController>();  // a callback may drop the last other reference
    appearance_ = target;
    appearanceAnimated_ = animated;
    const auto token = generation_ = nextAppearanceToken();
    forwarded_.clear();
    if (appearing) {
        viewWillAppear(animated);
        if (appearance_ == target && view_) {
            // Set directly rather than through setNeedsLayout, so one pass runs now, after
            // viewWillAppear, and none is posted.
            view_->needsLayout_ = true;
            view_->layoutIfNeeded();
        }
    } else {
        viewWillDisappear(animated);
    }
    // The callback may have begun another change or dropped the view. The children then hear
    // nothing from this change, and a token that is out of date is ignored by endAppearance.
    if (appearance_ != target || generation_ != token || !view_) return token;
    const auto children = children_;
    for (const auto& child : children) {
        // Only children whose loaded view lies in this view's tree take part; a child kept aside
        // with its view removed is left out.
        if (!child->view_ || !child->view_->isDescendant(*view_)) continue;
        // A child already in the wanted state returns 0 and is not remembered, so it gets no
        // closing callback from here.
        if (auto t = child->beginAppearance(appearing, animated)) forwarded_.emplace_back(child, t);
    }
    return token;
}

void UIViewController::endAppearance(std::uint64_t token) {
    // Only the latest change can be ended; a token overtaken by a newer one does nothing.
    if (token == 0 || token != generation_) return;
    auto self = sharedAs<UIViewController>();
    generation_ = nextAppearanceToken();  // this change is over: later ends of it do nothing
    // Taken out before the callbacks, because one of them may begin a new change that refills the
    // list.
    auto forwarded = std::move(forwarded_);
    forwarded_.clear();
    if (appearance_ == AppearanceState::appearing) {
        appearance_ = AppearanceState::appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == AppearanceState::disappearing) {
        appearance_ = AppearanceState::disappeared;
        viewDidDisappear(appearanceAnimated_);
    }
    for (const auto& [weak, childToken] : forwarded) {
        if (auto child = weak.lock()) child->endAppearance(childToken);
    }
}

void UIViewController::viewDidMoveOnScreen(bool onScreen) {
    const auto token = beginAppearance(onScreen, false);
    // A container or a presentation that called beginAppearance before adding the view has set the
    // state already, so this ends here. Otherwise the closing callback follows on a later
    // main-queue turn.
    if (!token) return;
    std::weak_ptr<UIViewController> weak = sharedAs<UIViewController>();
    dispatch::postToMain([weak, token] {
        if (auto self = weak.lock()) self->endAppearance(token);
    });
}

// ---- Running changes

void UIViewController::scheduleTransition(double duration, std::function<void(bool)> finish) {
    // Read and cleared before the pending change is finished, since that may run callbacks that
    // announce changes of their own. An announcement therefore counts only for the same
    // controller's next schedule, and only with a duration above zero.
    const bool screens = std::exchange(screenChangeAnnounced(), nullptr) == this && duration > 0;
    finishPendingTransition();
    auto pending = std::make_shared<Pending>();
    pending->finish = std::move(finish);
    if (screens) {
        pending->hold = std::make_unique<ScreenChangeHold>();
        awaitedChange().awaited = 0;  // the change waited for has begun
    }
    // A weak link: if the queue drops the task, the change and its hold go with it.
    pending_ = pending;
    auto task = [pending] { pending->run(true); };
    if (duration > 0) {
        dispatch::postToMainAfter(duration, std::move(task));
    } else {
        // Even without a duration the end waits for the main queue, so the caller's remaining code
        // runs before it.
        dispatch::postToMain(std::move(task));
    }
}

void UIViewController::announceTransition(Transition transition) {
    // Paged content turning is no change of screens: the rest of the screen still takes input.
    screenChangeAnnounced() = dynamic_cast<UIPageViewController*>(this) ? nullptr : this;
    transition_ = std::move(transition);
    didChange("transition");
}

void UIViewController::finishPendingTransition() {
    auto pending = pending_.lock();
    // Cleared before run, so a finish function that schedules a new change does not have its link
    // wiped afterwards.
    pending_.reset();
    if (pending) pending->run(false);
}

// ---- Identity

void UIViewController::setTitle(std::optional<std::string> title) {
    if (title_ == title) return;
    title_ = std::move(title);
    didChange("title");
}

void UIViewController::setRestorationIdentifier(std::optional<std::string> identifier) {
    if (restorationIdentifier_ == identifier) return;
    restorationIdentifier_ = std::move(identifier);
    didChange("restorationIdentifier");
}

// ---- Containment

void UIViewController::addChild(std::shared_ptr<UIViewController> child) {
    // Null, the controller itself and a child it already has are ignored.
    if (!child || child.get() == this || child->parent().get() == this) return;
    if (child->parent()) child->removeFromParent();
    auto self = sharedAs<UIViewController>();
    // Told before the link exists. The matching didMove is left to the caller, as
    // performEmbedSegues does once the view is placed.
    child->willMove(self);
    children_.push_back(child);
    child->parent_ = self;
    didChange("children");
}

void UIViewController::removeFromParent() {
    auto parent = parent_.lock();
    if (!parent) return;
    // The parent's list may hold the last reference, and didMove is still to be called.
    auto self = sharedAs<UIViewController>();
    auto& list = parent->children_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    parent_.reset();
    parent->didChange("children");
    didMove(nullptr);
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    // Starts at the parent, so a navigation controller does not find itself.
    for (auto p = parent(); p; p = p->parent()) {
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(p)) return nav;
    }
    return nullptr;
}

std::shared_ptr<UIViewController> UIViewController::containmentRoot() {
    auto root = sharedAs<UIViewController>();
    while (auto p = root->parent()) root = p;
    return root;
}

void UIViewController::transition(const std::shared_ptr<UIViewController>& from,
                                  const std::shared_ptr<UIViewController>& to, double duration,
                                  unsigned options, std::function<void()> animations,
                                  std::function<void(bool)> completion) {
    if (!from || !to || from->parent().get() != this || to->parent().get() != this) {
        throw std::invalid_argument(
            "transition(from:to:) needs two children of the receiving view controller");
    }
    finishPendingTransition();
    const bool animated = duration > 0;
    // When the container is not shown, the children get no appearance callbacks: both tokens stay
    // 0 and ending them does nothing.
    const bool shown = isShown();
    std::shared_ptr<UIView> host = from->view_ ? from->view_->superview() : nullptr;
    if (!host) host = view();
    auto toView = to->view();
    const auto fromToken = shown ? from->beginAppearance(false, animated) : 0;
    const auto toToken = shown ? to->beginAppearance(true, animated) : 0;
    if (from->view_ && from->view_->superview() == host) {
        host->insertSubviewAbove(toView, *from->view_);
    } else {
        host->addSubview(toView);
    }
    if (animations) animations();
    if (animated && shown) {
        // Bits 20 to 23 of the options hold the transition and the lower ones the curve. An
        // ease-out cross dissolve is 0x520000, which the mask reduces to 0x500000, the cross
        // dissolve value.
        const auto kind = (options & 0xF00000u) == UIView::transitionCrossDissolve ? Transition::Kind::crossDissolve
                                                                                  : Transition::Kind::other;
        announceTransition({kind, duration, from->view_, toView});
    }
    scheduleTransition(duration, [from, to, fromToken, toToken, completion](bool finished) {
        // The old view stays until the end so that both are there during the change. This also
        // happens when the change is cut short, with only the finished flag being false.
        if (from->view_ && to->view_ && from->view_ != to->view_) from->view_->removeFromSuperview();
        from->endAppearance(fromToken);
        to->endAppearance(toToken);
        if (completion) completion(finished);
    });
}

// ---- Presentation

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
    // Looks at the containers as well, so a child inside a presented container finds the
    // controller that presented the container.
    for (auto c = std::const_pointer_cast<UIViewController>(sharedAs<UIViewController>()); c;
         c = c->parent()) {
        if (auto p = c->presenting_.lock()) return p;
    }
    return nullptr;
}

std::shared_ptr<UIPopoverPresentationController> UIViewController::popoverPresentationController() {
    // Made on the first request and then kept; other presentation styles get null.
    if (modalStyle_ != UIModalPresentationStyle::popover) return nullptr;
    if (!popover_) popover_ = std::make_shared<UIPopoverPresentationController>();
    return popover_;
}

void UIViewController::present(std::shared_ptr<UIViewController> controller, bool animated,
                               std::function<void()> completion) {
    if (!controller) return;
    // A dismissal still running is completed here, which clears presented_ and lets a new
    // presentation follow at once.
    finishPendingTransition();
    if (presented_) {
        std::fprintf(stderr, "uikit: %s already presents %s; the new presentation is ignored\n",
                     describe(*this).c_str(), describe(*presented_).c_str());
        return;
    }
    if (controller.get() == this || controller->presenting_.lock() || controller->parent()) {
        throw std::invalid_argument("cannot present " + describe(*controller) +
                                    ": it is already presented or inside another view controller");
    }
    auto self = sharedAs<UIViewController>();
    // Linked before the view is loaded, so viewDidLoad can already find its presenter.
    presented_ = controller;
    controller->presenting_ = self;
    didChange("presentedViewController");

    auto layer = containmentRoot();
    // Without a window the presentation still runs its callbacks and completion, but no view is
    // added and no transition announced.
    std::shared_ptr<UIWindow> window = layer->view_ ? layer->view_->window() : nullptr;
    auto presentedView = controller->view();
    presentedView->setFrame(controller->presentedFrame(window ? window->bounds() : UIScreen::kBounds));
    // Only a full-screen presentation sends the screens below their disappearance callbacks; under
    // other styles they stay shown.
    const bool covers = controller->modalStyle_ == UIModalPresentationStyle::fullScreen;
    const auto layerToken = covers ? layer->beginAppearance(false, animated) : 0;
    const auto controllerToken = controller->beginAppearance(true, animated);
    if (window) window->addSubview(presentedView);
    if (animated && window) announceTransition({Transition::Kind::present, kTransitionDuration, {}, presentedView});

    std::weak_ptr<UIViewController> weakSelf = self;
    std::weak_ptr<UIWindow> weakWindow = window;
    scheduleTransition(animated ? kTransitionDuration : 0, [weakSelf, weakWindow, layer, controller, covers,
                                                            layerToken, controllerToken, completion](bool) {
        auto self = weakSelf.lock();
        auto window = weakWindow.lock();
        if (self && covers && layerToken) {
            // A full-screen presentation takes the covered screens out of the window,
            // as the platform does; dismissal shows them again.
            self->covered_ = {layer, {}, 0};
            if (window && layer->view_ && layer->view_->superview() == window) {
                const auto& list = window->subviews();
                self->covered_.window = window;
                // The depth in the window is kept so that dismissal can put the view back at the
                // same place.
                self->covered_.index = static_cast<std::size_t>(
                    std::find(list.begin(), list.end(), layer->view_) - list.begin());
                layer->view_->removeFromSuperview();
            }
        }
        // Ended after the view is out of the window. Its state was still disappearing during the
        // removal, so that removal started no second change.
        layer->endAppearance(layerToken);
        controller->endAppearance(controllerToken);
        if (completion) completion();
    });
}

void UIViewController::dismiss(bool animated, std::function<void()> completion) {
    std::shared_ptr<UIViewController> presenter;
    // A controller that presents something dismisses that; otherwise its presenter dismisses it.
    // If A presents B and B presents C, B's first call removes C and its next one removes B.
    if (presented_) {
        presenter = sharedAs<UIViewController>();
    } else {
        presenter = presentingViewController();
    }
    if (!presenter) {
        if (completion) dispatch::postToMain(std::move(completion));
        return;
    }
    presenter->dismissPresented(animated, std::move(completion));
}

void UIViewController::dismissPresented(bool animated, std::function<void()> completion) {
    // A presentation still running is completed first, so that covered_ is filled in before it is
    // read below.
    finishPendingTransition();
    if (!presented_) {
        if (completion) dispatch::postToMain(std::move(completion));
        return;
    }
    // Everything presented above this controller goes, top first.
    std::vector<std::shared_ptr<UIViewController>> chain;
    // Ordered from the lowest presented controller to the topmost, so the loops that go top first
    // count down.
    for (auto c = presented_; c; c = c->presented_) chain.push_back(c);
    std::vector<std::uint64_t> tokens(chain.size());
    for (std::size_t i = chain.size(); i-- > 0;) {
        chain[i]->finishPendingTransition();
        // A controller already hidden by a full-screen one above it gets 0 here and no further
        // callbacks.
        tokens[i] = chain[i]->beginAppearance(false, animated);
    }
    // The screens this presentation covered come back.
    auto layer = containmentRoot();
    std::uint64_t layerToken = 0;
    const auto covered = covered_;
    covered_ = {};
    // If nothing was covered, the stored link is empty and does not match, so the screens below
    // get no callbacks.
    if (covered.layer.lock() == layer) {
        layerToken = layer->beginAppearance(true, animated);
        auto window = covered.window.lock();
        // Put back only while it has no superview, after beginAppearance, so its return to the
        // window is not reported twice.
        if (window && layer->view_ && !layer->view_->superview())
            window->insertSubview(layer->view_, covered.index);
    }
    auto self = sharedAs<UIViewController>();
    if (animated && chain.front()->view_ && chain.front()->view_->window()) {
        announceTransition({Transition::Kind::dismiss, kTransitionDuration, chain.front()->view_, {}});
    }
    scheduleTransition(animated ? kTransitionDuration : 0,
                       [self, chain, tokens, layer, layerToken, completion](bool) {
                           for (const auto& c : chain) {
                               if (c->view_) c->view_->removeFromSuperview();
                           }
                           for (std::size_t i = chain.size(); i-- > 0;) chain[i]->endAppearance(tokens[i]);
                           layer->endAppearance(layerToken);
                           // The links go only after the closing callbacks, so viewDidDisappear
                           // can still ask who presented it.
                           for (const auto& c : chain) {
                               c->presenting_.reset();
                               c->presented_.reset();
                           }
                           self->presented_.reset();
                           self->didChange("presentedViewController");
                           // Last, when nothing is presented any more, so it can present again at
                           // once.
                           if (completion) completion();
                       });
}

// ---- Segues

void UIViewController::performSegue(const std::string& identifier, ModelObject* sender) {
    auto board = storyboard_;
    auto def = board ? board->segue(*this, identifier) : std::nullopt;
    // Embed segues run only while the view loads, so asking for one by name fails like an unknown
    // identifier.
    if (!def || def->kind == UIStoryboardSegueKind::embed) {
        throw std::invalid_argument("Receiver (" + describe(*this) + ") has no segue with identifier '" +
                                    identifier + "'");
    }
    auto destination = board->instantiateViewController(def->destination);
    auto self = sharedAs<UIViewController>();
    UIStoryboardSegue segue(identifier, self, destination, def->kind);
    // The destination receives its data before it is pushed or presented.
    prepare(segue, sender);
    if (def->kind == UIStoryboardSegueKind::show) {
        // The controller itself may be the navigation controller; its own lookup would begin one
        // level higher and miss it.
        auto nav = std::dynamic_pointer_cast<UINavigationController>(self);
        if (!nav) nav = navigationController();
        if (nav) {
            nav->pushViewController(destination, true);
            return;
        }
    }
    // Also reached by a show segue when there is no navigation controller to push onto.
    present(destination, true);
}

void UIViewController::connectSegue(UIControl& control, std::string identifier) {
    // Weak, because the control usually sits in this controller's own view, and a strong link
    // would keep the two alive through each other. The action asks shouldPerformSegue first, which
    // a direct performSegue call does not.
    std::weak_ptr<UIViewController> weak = sharedAs<UIViewController>();
    control.addTarget(
        weak,
        [weak, identifier](UIControl& sender) {
            auto self = weak.lock();
            if (self && self->shouldPerformSegue(identifier, &sender))
                self->performSegue(identifier, &sender);
        },
        UIControl::touchUpInside);
}

}  // namespace uikit
