/*
 * Checks how a container view controller passes appearance on to its children, through three
 * routes: a child embedded before the container is shown, a timed transition between two children,
 * and a child's view added to a container already on screen. Probes write their callbacks to the
 * fixture's log, and the navigation controllers wrapped round them log nothing, so the expected
 * lists hold the probes' entries alone. The queue is advanced by hand, which lets a test look at a
 * transition just before and just after its end.
 */
#include <gtest/gtest.h>

#include "platform/uikit/UIKitFixture.h"
#include "platform/uikit/UINavigationController.h"

namespace {

using namespace uikit;
using uikittest::Log;
using uikittest::UIKitTest;

// A container that shows one child filling its view, the way the application's root container does.
class Container : public uikittest::Probe {
  public:
    using Probe::Probe;
    std::shared_ptr<UIViewController> current;

    // The order is the containment contract: addChild sends willMove itself, the view goes in
    // next, and didMove is left to the container and comes last. The child's view is loaded here
    // on first use.
    void embed(std::shared_ptr<UIViewController> child) {
        current = child;
        addChild(child);
        // A subview's frame is in its superview's coordinates, so the container's bounds are used
        // and not its frame.
        child->view()->setFrame(view()->bounds());
        view()->addSubview(child->view());
        child->didMove(sharedAs<UIViewController>());
    }
};

class UIKitContainmentTest : public UIKitTest {
  protected:
    std::shared_ptr<Container> container = std::make_shared<Container>("Root", log);
};

TEST_F(UIKitContainmentTest, ChildrenAppearWithTheirContainer) {
    auto s = probe("S");
    // Embedding in didLoad puts the child in place before the container appears, so it goes
    // through the appearance steps with it, the container first at each step. That is also why S
    // loads before Root.willAppear.
    container->onDidLoad = [&] { container->embed(UINavigationController::make(s)); };
    auto w = UIWindow::make();
    w->setRootViewController(container);
    w->makeKeyAndVisible();
    queue().runUntilIdle();
    EXPECT_EQ(take(), (Log{"Root.loadView", "Root.didLoad", "S.loadView", "S.didLoad", "Root.willAppear",
                           "S.willAppear", "Root.didAppear", "S.didAppear"}));
    EXPECT_EQ(s->navigationController()->parent(), container);
}

TEST_F(UIKitContainmentTest, TimedTransitionSwapsTheShownChild) {
    auto s = probe("S");
    auto splash = UINavigationController::make(s);
    container->onDidLoad = [&] { container->embed(splash); };
    // show brings the container up fully and leaves the log empty, so the lists below begin with
    // the transition.
    show(container);
    auto w = probe("W");
    auto welcome = UINavigationController::make(w);
    bool animationsRan = false;
    std::optional<bool> finished;

    // Both view controllers must be children before the transition; it adds the new view and
    // removes the old one by itself.
    container->addChild(welcome);
    container->transition(
        splash, welcome, 0.3, UIView::transitionCrossDissolve, [&] { animationsRan = true; },
        [&](bool f) { finished = f; });
    // The animations block runs inside the transition call, not when the time is up.
    EXPECT_TRUE(animationsRan);
    EXPECT_EQ(take(), (Log{"W.loadView", "W.didLoad", "S.willDisappear", "W.willAppear"}));
    EXPECT_EQ(welcome->view()->superview(), container->view());
    // 0.29 of the 0.3 seconds have passed, so the end is still to come; the next 0.01 brings the
    // completion, the did callbacks and the removal of the old view.
    queue().advance(0.29);
    EXPECT_FALSE(finished.has_value());
    queue().advance(0.01);
    EXPECT_EQ(finished, true);
    EXPECT_EQ(take(), (Log{"S.didDisappear", "W.didAppear"}));
    EXPECT_EQ(splash->view()->superview(), nullptr);
}

TEST_F(UIKitContainmentTest, ASecondTransitionEndsTheRunningOneFirst) {
    auto splash = UINavigationController::make(probe("S"));
    container->onDidLoad = [&] { container->embed(splash); };
    show(container);
    auto welcome = UINavigationController::make(probe("W"));
    auto home = UINavigationController::make(probe("H"));
    std::vector<std::pair<std::string, bool>> ends;
    container->addChild(welcome);
    container->addChild(home);

    container->transition(splash, welcome, 0.3, 0, {}, [&](bool f) { ends.emplace_back("welcome", f); });
    // A third of the way through the first transition. Its will callbacks are then dropped, so the
    // next list shows what the second one causes.
    queue().advance(0.1);
    take();
    container->transition(welcome, home, 0.3, 0, {}, [&](bool f) { ends.emplace_back("home", f); });
    // The interrupted transition hears false, and its did callbacks come before the new child's
    // view is even loaded. Each screen's will is thus matched by its did before the next change
    // begins.
    EXPECT_EQ(ends, (std::vector<std::pair<std::string, bool>>{{"welcome", false}}));
    EXPECT_EQ(take(), (Log{"S.didDisappear", "W.didAppear", "H.loadView", "H.didLoad", "W.willDisappear",
                           "H.willAppear"}));
    queue().advance(0.3);
    EXPECT_EQ(ends, (std::vector<std::pair<std::string, bool>>{{"welcome", false}, {"home", true}}));
    // The views of both earlier children are gone, the one whose transition was cut short
    // included.
    EXPECT_EQ(container->view()->subviews(), (std::vector<std::shared_ptr<UIView>>{home->view()}));
}

TEST_F(UIKitContainmentTest, AnEmbeddedChildIsCoveredAndUncoveredWithItsScreen) {
    // The welcome screen's carousel stops and restarts its timer this way.
    auto screen = probe("W");
    auto carousel = probe("C");
    // The carousel is embedded while its screen loads, before any appearance, so its callbacks
    // come right after those of the screen at each step.
    screen->onDidLoad = [&] {
        screen->addChild(carousel);
        screen->view()->addSubview(carousel->view());
        carousel->didMove(screen);
    };
    auto nav = UINavigationController::make(screen);
    show(nav);
    EXPECT_EQ(carousel->appearanceState(), UIViewController::AppearanceState::appeared);

    nav->pushViewController(probe("Next"), true);
    // An animated push ends after 0.3 seconds, whereas the pop below has no animation and needs
    // just the pending turns of the queue.
    queue().advance(0.3);
    EXPECT_EQ(take(), (Log{"Next.loadView", "Next.didLoad", "W.willDisappear", "C.willDisappear",
                           "Next.willAppear", "W.didDisappear", "C.didDisappear", "Next.didAppear"}));
    nav->popViewController(false);
    queue().runUntilIdle();
    EXPECT_EQ(take(), (Log{"Next.willDisappear", "W.willAppear", "C.willAppear", "Next.didDisappear",
                           "W.didAppear", "C.didAppear"}));
}

TEST_F(UIKitContainmentTest, TransitionNeedsTwoChildren) {
    auto child = probe("C");
    auto stranger = probe("X");
    container->addChild(child);
    // The stranger was never added as a child, so the call throws before any change of views can
    // start.
    EXPECT_THROW(container->transition(child, stranger, 0.3, 0, {}, {}), std::invalid_argument);
}

TEST_F(UIKitContainmentTest, AChildViewAddedToAShownContainerAppearsAndDisappears) {
    show(container);
    auto child = probe("C");
    container->addChild(child);
    container->view()->addSubview(child->view());
    // The container is on screen already, so adding the view sends willAppear at once; didAppear
    // waits for the queue.
    EXPECT_EQ(take(), (Log{"C.loadView", "C.didLoad", "C.willAppear"}));
    queue().runUntilIdle();
    EXPECT_EQ(take(), (Log{"C.didAppear"}));

    child->view()->removeFromSuperview();
    child->removeFromParent();
    queue().runUntilIdle();
    EXPECT_EQ(take(), (Log{"C.willDisappear", "C.didDisappear"}));
}

TEST_F(UIKitContainmentTest, ContainmentCallsWillMoveAndDidMove) {
    struct Moves : uikittest::Probe {
        using Probe::Probe;
        // These overrides note the call and whether a parent was given, which Probe's own log
        // entries do not show in the other tests.
        void willMove(const std::shared_ptr<UIViewController>& p) override {
            note(p ? "willMove:parent" : "willMove:nil");
        }
        void didMove(const std::shared_ptr<UIViewController>& p) override {
            note(p ? "didMove:parent" : "didMove:nil");
        }
    };
    auto child = std::make_shared<Moves>("C", log);
    auto other = probe("P2");
    container->addChild(child);
    other->addChild(child);  // taken from the first parent
    child->removeFromParent();
    // addChild sends willMove with the parent and removeFromParent sends didMove with nil; the
    // other half of each pair is the caller's to send. The second addChild takes the child from
    // its first parent, which gives the didMove with nil before the second willMove.
    EXPECT_EQ(take(), (Log{"C.willMove:parent", "C.didMove:nil", "C.willMove:parent", "C.didMove:nil"}));
    EXPECT_TRUE(container->children().empty());
    EXPECT_TRUE(other->children().empty());
}

}  // namespace
