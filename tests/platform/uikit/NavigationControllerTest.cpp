/*
 * Drives a navigation controller's stack through probe screens that write their lifecycle calls to
 * a log shared by the fixture. show() puts the controller on screen and leaves the log empty,
 * take() returns what was logged since the last call, and queue().advance() moves the clock. A
 * change of screens logs its "will" calls at once and its "did" calls once the transition has run,
 * so tests read the log before and after advancing.
 */
#include <gtest/gtest.h>

#include "platform/uikit/ModelObject.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIKitFixture.h"
#include "platform/uikit/UINavigationController.h"

namespace {

using namespace uikit;
using uikittest::Log;
using uikittest::UIKitTest;

using UINavigationControllerTest = UIKitTest;

TEST_F(UINavigationControllerTest, PushAndPopCoverAndUncoverScreens) {
    auto a = probe("A");
    auto nav = UINavigationController::make(a);
    show(nav);
    auto b = probe("B");

    nav->pushViewController(b, true);
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{a, b}));
    EXPECT_EQ(b->navigationController(), nav);
    EXPECT_EQ(take(), (Log{"B.loadView", "B.didLoad", "A.willDisappear", "B.willAppear"}));
    EXPECT_TRUE(b->lastAnimated);
    // The "did" calls wait for the transition, which is over after 0.3 seconds.
    queue().advance(0.3);
    EXPECT_EQ(take(), (Log{"A.didDisappear", "B.didAppear"}));
    EXPECT_EQ(a->viewIfLoaded()->superview(), nullptr) << "only the top screen's view is in the stack's view";

    EXPECT_EQ(nav->popViewController(true), b);
    EXPECT_EQ(take(), (Log{"B.willDisappear", "A.willAppear"}));
    queue().advance(0.3);
    EXPECT_EQ(take(), (Log{"B.didDisappear", "A.didAppear"}));
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(b->navigationController(), nullptr);
    EXPECT_EQ(nav->popViewController(true), nullptr) << "the root stays";
}

TEST_F(UINavigationControllerTest, PopToRootSkipsTheScreensInBetween) {
    auto a = probe("A");
    auto nav = UINavigationController::make(a);
    show(nav);
    auto b = probe("B");
    auto c = probe("C");
    nav->pushViewController(b, false);
    nav->pushViewController(c, false);
    queue().runUntilIdle();
    // Drops what the two setup pushes logged, so that the next take() shows the pop alone.
    take();

    auto popped = nav->popToRootViewController(true);
    // The popped screens come back in stack order, bottom first, not in the order a series of pops
    // would give.
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<UIViewController>>{b, c}));
    EXPECT_EQ(nav->topViewController(), a);
    queue().advance(0.3);
    // B was already covered by C, so it gets no callbacks; only C leaves and only A returns.
    EXPECT_EQ(take(), (Log{"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}));
    EXPECT_TRUE(nav->popToRootViewController(true).empty());
}

TEST_F(UINavigationControllerTest, ChangesOffScreenSendNoAppearanceCallbacks) {
    auto a = probe("A");
    auto nav = UINavigationController::make(a);
    auto b = probe("B");
    nav->pushViewController(b, true);
    nav->popViewController(true);
    // The controller was never shown, and a full second would let any late callback arrive.
    queue().advance(1);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(nav->topViewController(), a);
}

TEST_F(UINavigationControllerTest, PushingAScreenTwiceThrows) {
    auto a = probe("A");
    auto nav = UINavigationController::make(a);
    EXPECT_THROW(nav->pushViewController(a, false), std::invalid_argument);
}

TEST_F(UINavigationControllerTest, AQuickSecondPushFinishesTheFirstBeforeStarting) {
    auto a = probe("A");
    auto nav = UINavigationController::make(a);
    show(nav);
    auto b = probe("B");
    auto c = probe("C");
    nav->pushViewController(b, true);
    // Stops partway through the transition: A and B have had their "will" calls, which take()
    // discards, but not their "did" calls.
    queue().advance(0.1);
    take();

    nav->pushViewController(c, true);
    // The first push's "did" calls come before C is even loaded, and without the clock moving: the
    // second push completes the first itself.
    EXPECT_EQ(take(), (Log{"A.didDisappear", "B.didAppear", "C.loadView", "C.didLoad", "B.willDisappear",
                           "C.willAppear"}));
    queue().advance(0.3);
    EXPECT_EQ(take(), (Log{"B.didDisappear", "C.didAppear"}));
}

TEST_F(UINavigationControllerTest, VisibleControllerIsWhatTheTopPresents) {
    auto a = probe("A");
    auto nav = UINavigationController::make(a);
    show(nav);
    EXPECT_EQ(nav->visibleViewController(), a);

    auto alert = UIAlertController::make(std::nullopt, "Working", UIAlertController::Style::alert);
    a->present(alert, false);
    EXPECT_EQ(nav->visibleViewController(), alert);
    a->dismiss(false);
    queue().runUntilIdle();
    EXPECT_EQ(nav->visibleViewController(), a);
}

TEST_F(UINavigationControllerTest, BarsStartWithTheToolbarHiddenAndReportChanges) {
    auto nav = UINavigationController::make(probe("A"));
    show(nav);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_TRUE(nav->isToolbarHidden());
    EXPECT_EQ(nav->navigationBar()->superview(), nav->view());
    EXPECT_EQ(nav->navigationBar()->frame(), (CGRect{0, 20, 375, 44}));

    std::vector<std::string> changes;
    const auto token =
        ModelObject::addChangeObserver([&](const ModelObject& object, std::string_view property) {
            // The observer is not registered on one object, so changes to other objects are
            // filtered out by address.
            if (&object == nav.get()) changes.emplace_back(property);
        });
    nav->setNavigationBarHidden(true, true);
    nav->setNavigationBarHidden(true, false);  // no change, no report
    nav->setToolbarHidden(false, true);
    // The observer refers to the locals changes and nav, so it has to go before they do.
    ModelObject::removeChangeObserver(token);

    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    EXPECT_FALSE(nav->isToolbarHidden());
    EXPECT_EQ(changes, (std::vector<std::string>{"navigationBarHidden", "toolbarHidden"}));
}

}  // namespace
