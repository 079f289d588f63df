/*
 * Checks which life-cycle callbacks screens get, and in what order, when they load, appear, are
 * presented and are dismissed. Most tests show a root, which leaves the log empty, then act and
 * compare the log twice: right after the call and once the transition is over. The "will"
 * callbacks come inside the call; the "did" callbacks and the completion come on a later turn, or
 * after 0.3 seconds when animated. Navigation stacks and alerts are not probes, so they write
 * nothing to the log themselves.
 */
#include <gtest/gtest.h>

#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIKitFixture.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using namespace uikit;
using uikittest::Log;
using uikittest::UIKitTest;

using UIViewControllerTest = UIKitTest;

TEST_F(UIViewControllerTest, LoadsItsViewOnFirstUseAndOnlyOnce) {
    auto a = probe("A");
    int loadsSeenFromDidLoad = 0;
    a->onDidLoad = [&] {
        // Asking for the view while it loads must not load it again.
        if (a->view()) ++loadsSeenFromDidLoad;
    };
    // These two ask about the view without creating it, while view() loads it as a side effect.
    // They must come first, or there would be nothing left to observe.
    EXPECT_FALSE(a->isViewLoaded());
    EXPECT_EQ(a->viewIfLoaded(), nullptr);
    EXPECT_TRUE(take().empty());

    auto first = a->view();
    auto second = a->view();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(a->isViewLoaded());
    EXPECT_EQ(first->viewController(), a);
    EXPECT_EQ(loadsSeenFromDidLoad, 1);
    EXPECT_EQ(take(), (Log{"A.loadView", "A.didLoad"}));
}

TEST_F(UIViewControllerTest, ShowingAWindowMakesItsRootAppearOnTheNextTurn) {
    auto a = probe("A");
    auto w = UIWindow::make();
    w->setRootViewController(a);
    EXPECT_FALSE(a->isViewLoaded()) << "a hidden window does not load its root";

    w->makeKeyAndVisible();
    // Loading and willAppear happen inside the call; didAppear waits for the queue, so code that
    // runs right after showing a window finds its root still appearing.
    EXPECT_EQ(take(), (Log{"A.loadView", "A.didLoad", "A.willAppear"}));
    EXPECT_EQ(a->view()->window(), w);
    EXPECT_TRUE(w->isKeyWindow());
    queue().runUntilIdle();
    EXPECT_EQ(take(), (Log{"A.didAppear"}));
    EXPECT_EQ(a->appearanceState(), UIViewController::AppearanceState::appeared);
}

TEST_F(UIViewControllerTest, FullScreenPresentationCoversTheScreenUntilDismissed) {
    auto a = probe("A");
    auto nav = UINavigationController::make(a);
    show(nav);
    auto m = probe("M");
    bool presented = false;

    a->present(m, true, [&] { presented = true; });
    // The new screen is loaded before the old one hears that it is leaving. The presentation
    // covers the whole navigation stack, and the stack passes the callbacks on to its top screen
    // A.
    EXPECT_EQ(take(), (Log{"M.loadView", "M.didLoad", "A.willDisappear", "M.willAppear"}));
    EXPECT_EQ(a->presentedViewController(), m);
    EXPECT_EQ(m->presentingViewController(), a);
    // Together with the step of 0.01 below, this reaches the full 0.3 seconds, so the end of the
    // animation is pinned from both sides.
    queue().advance(0.29);
    EXPECT_FALSE(presented) << "the completion waits for the animation";
    EXPECT_TRUE(take().empty());
    queue().advance(0.01);
    EXPECT_TRUE(presented);
    EXPECT_EQ(take(), (Log{"A.didDisappear", "M.didAppear"}));
    // Covered screens leave the window, as on the platform.
    EXPECT_EQ(nav->view()->window(), nullptr);
    EXPECT_EQ(m->view()->window(), window);

    bool dismissed = false;
    // The presented screen dismisses itself here, and its presenter does the work.
    m->dismiss(true, [&] { dismissed = true; });
    EXPECT_EQ(take(), (Log{"M.willDisappear", "A.willAppear"}));
    // The stack is back in the window as soon as the dismissal starts, since it has to be visible
    // behind the screen that is leaving.
    EXPECT_EQ(nav->view()->window(), window);
    queue().advance(0.3);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(take(), (Log{"M.didDisappear", "A.didAppear"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(m->presentingViewController(), nullptr);
    EXPECT_EQ(m->view()->window(), nullptr);
}

TEST_F(UIViewControllerTest, UnanimatedChangesEndOnTheNextTurn) {
    auto a = probe("A");
    show(a);
    auto m = probe("M");
    bool presented = false;
    a->present(m, false, [&] { presented = true; });
    // Without animation the end still waits for a turn of the queue, so a caller can rely on the
    // completion not running before present returns.
    EXPECT_FALSE(presented);
    queue().runUntilIdle();
    EXPECT_TRUE(presented);
    EXPECT_FALSE(m->lastAnimated);
    EXPECT_EQ(take(), (Log{"M.loadView", "M.didLoad", "A.willDisappear", "M.willAppear", "A.didDisappear",
                           "M.didAppear"}));
}

TEST_F(UIViewControllerTest, AnAlertLeavesThePresenterOnScreen) {
    auto a = probe("A");
    show(UINavigationController::make(a));
    auto alert = UIAlertController::make(std::nullopt, "Signing In...", UIAlertController::Style::alert);

    a->present(alert, true);
    queue().advance(0.3);
    // An alert does not cover its presenter, so A gets no callbacks either way and stays in the
    // window next to the alert.
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(alert->view()->window(), window);
    EXPECT_EQ(a->view()->window(), window);

    a->dismiss(true);
    queue().advance(0.3);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(alert->view()->window(), nullptr);
    EXPECT_EQ(a->presentedViewController(), nullptr);
}

TEST_F(UIViewControllerTest, DismissWithNothingToDismissOnlyRunsTheCompletion) {
    auto a = probe("A");
    auto nav = UINavigationController::make(a);
    show(nav);
    int completions = 0;

    a->dismiss(true, [&] { ++completions; });
    EXPECT_EQ(completions, 0) << "the completion never runs inside the call";
    queue().runUntilIdle();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(take().empty());
    // Dismissing must not be taken for going back: the stack keeps its top screen, and A stays in
    // its appeared state.
    EXPECT_EQ(nav->topViewController(), a);
    EXPECT_EQ(a->appearanceState(), UIViewController::AppearanceState::appeared);
}

TEST_F(UIViewControllerTest, DismissRightAfterPresentStillTakesTheAlertDown) {
    // A service that answers at once makes a screen dismiss its progress alert while the alert is
    // still animating in; the alert must not stay up.
    auto a = probe("A");
    show(a);
    auto alert = UIAlertController::make(std::nullopt, "Verifying...", UIAlertController::Style::alert);
    Log order;

    a->present(alert, true, [&] { order.push_back("presented"); });
    queue().advance(0.1);
    // At 0.1 seconds the presentation is still running. The dismissal ends it on the spot, which
    // runs its completion inside this call, and then takes its own 0.3 seconds. Ignoring the call
    // because the presentation is unfinished would leave the alert up for good.
    a->dismiss(true, [&] { order.push_back("dismissed"); });
    EXPECT_EQ(order, (Log{"presented"})) << "the running presentation ends first";
    queue().advance(0.3);
    EXPECT_EQ(order, (Log{"presented", "dismissed"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(alert->viewIfLoaded()->window(), nullptr);
}

TEST_F(UIViewControllerTest, ASecondPresentationIsRefusedAndItsCompletionNeverRuns) {
    auto a = probe("A");
    show(a);
    auto first = probe("M1");
    auto second = probe("M2");
    bool secondCompleted = false;
    a->present(first, false);
    queue().runUntilIdle();

    // A presenter that already has a presentation ignores the new one: no exception, no loading
    // and no completion. Code that waits for the completion would wait forever.
    a->present(second, false, [&] { secondCompleted = true; });
    queue().advance(1);
    EXPECT_FALSE(secondCompleted);
    EXPECT_EQ(a->presentedViewController(), first);
    EXPECT_FALSE(second->isViewLoaded());
}

TEST_F(UIViewControllerTest, PresentingAControllerThatIsAlreadyPresentedThrows) {
    auto a = probe("A");
    auto b = probe("B");
    show(a);
    auto m = probe("M");
    a->present(m, false);
    // Here it is the presented screen that is taken, not the presenter, and that throws. The queue
    // has not run since the first call, so the link to the presenter is already set when present
    // returns.
    EXPECT_THROW(b->present(m, false), std::invalid_argument);
}

TEST_F(UIViewControllerTest, DismissFromInsideAPresentedStackDismissesTheStack) {
    auto a = probe("A");
    show(a);
    auto inner = probe("T");
    auto stack = UINavigationController::make(inner);
    a->present(stack, false);
    queue().runUntilIdle();
    take();
    // The stack was presented, not the screen inside it; the inner screen answers with the
    // presenter of the stack that holds it.
    EXPECT_EQ(inner->presentingViewController(), a);

    bool done = false;
    // The call is passed up to the same stack, so the whole of it goes and not just its top
    // screen.
    inner->dismiss(true, [&] { done = true; });
    queue().advance(0.3);
    EXPECT_TRUE(done);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(take(), (Log{"T.willDisappear", "A.willAppear", "T.didDisappear", "A.didAppear"}));
}

TEST_F(UIViewControllerTest, DismissingFromTheBottomTakesDownEveryPresentationAbove) {
    auto a = probe("A");
    show(a);
    auto m1 = probe("M1");
    auto m2 = UIAlertController::make("Title", "message", UIAlertController::Style::alert);
    a->present(m1, false);
    queue().runUntilIdle();
    m1->present(m2, false);
    queue().runUntilIdle();
    take();

    a->dismiss(false);
    queue().runUntilIdle();
    // One dismissal removes both levels. A returns directly when M1 leaves, with no step in which
    // M1 appears again after losing the alert.
    EXPECT_EQ(take(), (Log{"M1.willDisappear", "A.willAppear", "M1.didDisappear", "A.didAppear"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(m1->presentedViewController(), nullptr);
    EXPECT_EQ(m2->presentingViewController(), nullptr);
    // The view of A alone is left; a forgotten alert or M1 view would raise the count.
    EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(UIViewControllerTest, ViewDidLayoutSubviewsFollowsEachAppearanceAndResize) {
    // Counts layout passes and does not log them, so the log of the base probe keeps its usual
    // entries.
    struct Layouts : uikittest::Probe {
        using Probe::Probe;
        int passes = 0;
        void viewDidLayoutSubviews() override { ++passes; }
    };
    auto a = std::make_shared<Layouts>("A", log);
    show(a);
    EXPECT_EQ(a->passes, 1);
    // A new size only marks the view for layout. The pass runs on the next turn, which lets
    // several changes in one turn share it.
    a->view()->setFrame({0, 0, 375, 300});
    EXPECT_EQ(a->passes, 1) << "layout waits for the next turn";
    queue().runUntilIdle();
    EXPECT_EQ(a->passes, 2);
}

}  // namespace
