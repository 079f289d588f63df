// What the window needs of the model: hit-testing by point, the keyboard following the focus,
// announced caret moves and transitions, the alert's dialog box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIKitFixture.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UserInput.h"

namespace {

using namespace uikit;
using uikittest::Log;
using uikittest::UIKitTest;

using WindowInputTest = UIKitTest;

// Subviews added later lie in front, so the order of the addSubview calls below is part of the
// test: inside the panel the button is at the back, then the spilling button, the label and the
// hidden button.
TEST_F(WindowInputTest, HitTestingFindsTheFrontMostShownViewThatTakesTouches) {
    auto screen = probe("A");
    show(screen);
    auto root = screen->view();
    // Covers x 20 to 220 and y 100 to 200 in the window; subtract (20, 100) from a window point to
    // get the panel's own coordinates.
    auto panel = UIView::make({20, 100, 200, 100});
    auto button = UIButton::make();
    button->setFrame({10, 10, 80, 40});  // at (30, 110) in the window
    auto cover = UILabel::make({0, 0, 200, 100});
    cover->setUserInteractionEnabled(false);  // over the button, but takes no touches
    auto hiddenOver = UIButton::make();
    hiddenOver->setFrame({100, 0, 100, 100});
    hiddenOver->setHidden(true);
    auto spill = UIButton::make();
    // Spans x 170 to 270 and y 180 to 280 in the window, so only the corner up to (220, 200) lies
    // inside the panel.
    spill->setFrame({150, 80, 100, 100});  // reaches outside the panel
    root->addSubview(panel);
    panel->addSubview(button);
    panel->addSubview(spill);
    panel->addSubview(cover);
    panel->addSubview(hiddenOver);

    struct Case {
        CGPoint point;
        std::shared_ptr<UIView> hit;
    };
    // Points are in window coordinates. (35, 115) is (15, 15) in the panel, inside the button's 10
    // to 90 by 10 to 50. (150, 150) is (130, 50), where only the label and the hidden button lie,
    // so the panel itself answers. (235, 215) is within the spilling button's frame but past the
    // panel's edge, and the search does not enter a view that doesn't contain the point. (400, 10)
    // is beyond the 375 points of the window's width.
    const Case cases[] = {
        {{35, 115}, button},  // through the label that takes no touches
        {{150, 150}, panel},  // the hidden button is passed over
        {{175, 185}, spill},  // the part of the spilling button inside the panel
        {{235, 215}, root},   // the part outside the panel is not found through it
        {{5, 5}, root},
        {{400, 10}, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UserInput::hitTest(c.point), c.hit) << c.point.x << "," << c.point.y;
    }

    int taps = 0;
    button->addAction([&](UIControl&) { ++taps; }, UIControl::touchUpInside);
    // The result tells whether the tap reached a view; the count of one below shows that the tap
    // outside the window pressed nothing.
    EXPECT_TRUE(UserInput::tapAt({35, 115}));
    EXPECT_FALSE(UserInput::tapAt({400, 10}));
    EXPECT_EQ(taps, 1);
    // Switching off the panel takes its whole subtree out of the search, but the views behind it
    // still answer, so the root is found and not null.
    panel->setUserInteractionEnabled(false);
    EXPECT_EQ(UserInput::hitTest({35, 115}), root) << "nothing inside a view that takes no touches";
}

TEST_F(WindowInputTest, TheKeyboardFollowsTheFocus) {
    auto screen = probe("A");
    show(screen);
    auto first = UITextField::make({0, 0, 100, 30});
    auto second = UITextField::make({0, 40, 100, 30});
    auto picked = UITextField::make({0, 80, 100, 30});
    // Has a height of its own, 180, which the announced keyboard frame must take over.
    picked->setInputView(UIView::make({0, 0, 375, 180}));
    auto unsized = UITextField::make({0, 120, 100, 30});
    // Made without a frame, so the height has to come from the standard 216.
    unsized->setInputView(UIView::make());
    // One that gets its input view as its editing begins, as the date fields do.
    auto late = UITextField::make({0, 160, 100, 30});
    // Captures the local by reference: a copied shared pointer, stored in the field's own action,
    // would make the field keep itself alive.
    late->addAction([&](UIControl&) { late->setInputView(UIView::make()); }, UIControl::editingDidBegin);
    for (const auto& f : {first, second, picked, unsized, late}) screen->view()->addSubview(f);

    auto center = foundation::NotificationCenter::defaultCenter();
    auto observer = std::make_shared<int>(0);
    std::vector<std::string> seen;
    auto record = [&](const foundation::Notification& n) {
        // A notification without a frame would be recorded with height 0 and fail the comparison
        // below, not go unnoticed.
        const auto end = n.value<CGRect>(UIKeyboardFrameEndUserInfoKey).value_or(CGRect{});
        seen.push_back(n.name + " " + std::to_string(static_cast<int>(end.height())));
    };
    center->addObserver(observer, UIKeyboardWillShowNotification, record);
    center->addObserver(observer, UIKeyboardWillHideNotification, record);

    UserInput::tap(first);
    // Adds no entry to the record: moving between two fields that both use the plain keyboard
    // announces nothing new.
    UserInput::tap(second);  // the focus moves on: the keyboard stays up
    UserInput::tap(picked);   // the field's own input view takes the keyboard's place
    UserInput::tap(unsized);  // one without a size gets the standard height, at the bottom
    // The top edge is 667 - 216 = 451, so the view sits flush with the bottom of the window over
    // its full width.
    EXPECT_EQ(unsized->inputView()->frame(), (CGRect{0, 667 - 216, 375, 216}));
    UserInput::tap(late);  // the keyboard comes up, then the input view takes its place
    EXPECT_EQ(late->inputView()->frame(), (CGRect{0, 667 - 216, 375, 216}));
    screen->view()->endEditing(true);
    // Read in tap order: 260 for the first field, nothing for the second, 180 for the picked one,
    // 216 for the unsized one. The late field gives two entries, 260 when the plain keyboard comes
    // up and 216 once its action has set the input view. Hiding reports 216, the height of what is
    // leaving.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        std::string(UIKeyboardWillShowNotification) + " 260",
                        std::string(UIKeyboardWillShowNotification) + " 180",
                        std::string(UIKeyboardWillShowNotification) + " 216",
                        std::string(UIKeyboardWillShowNotification) + " 260",
                        std::string(UIKeyboardWillShowNotification) + " 216",
                        std::string(UIKeyboardWillHideNotification) + " 216",
                    }));
    EXPECT_FALSE(UserInput::isKeyboardShown());
}

TEST_F(WindowInputTest, ATapOnAButtonWhileAFieldIsEditedEndsTheEditingAndPressesTheButton) {
    auto screen = probe("A");
    show(screen);
    auto field = UITextField::make({0, 0, 100, 30});
    auto button = UIButton::make();
    button->setFrame({0, 100, 100, 40});
    screen->view()->addSubview(field);
    screen->view()->addSubview(button);
    // Installed twice, as a screen may: one tap still ends the editing once, and presses once.
    for (int i = 0; i < 2; ++i) {
        auto dismiss = std::make_shared<UITapGestureRecognizer>();
        dismiss->addAction([&](UIGestureRecognizer&) { screen->view()->endEditing(true); });
        // Without this the recognizer would take the touch for itself and the button under it
        // would not be pressed.
        dismiss->setCancelsTouchesInView(false);
        screen->view()->addGestureRecognizer(dismiss);
    }
    int presses = 0;
    button->addAction(
        [&](UIControl&) {
            // Checked inside the action because only here is the order visible; after the tap both
            // effects have happened whichever came first.
            EXPECT_FALSE(field->isEditing()) << "the editing ends before the button acts";
            ++presses;
        },
        UIControl::touchUpInside);

    UserInput::tap(field);
    // The checks after the tap prove nothing unless editing really began, so the test stops here
    // if it did not.
    ASSERT_TRUE(field->isEditing());
    // The point lies in the button (y 100 to 140) and outside the field, yet the recognizers sit
    // on the view that contains both, so one tap concerns all of them.
    EXPECT_TRUE(UserInput::tapAt({50, 120}));
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(UserInput::isKeyboardShown());
    EXPECT_EQ(presses, 1);
}

TEST_F(WindowInputTest, CaretMovesAreAnnounced) {
    auto screen = probe("A");
    show(screen);
    auto field = UITextField::make({0, 0, 100, 30});
    screen->view()->addSubview(field);
    std::vector<NSRange> carets;
    // The observer hears changes of every model object, hence the filter on this field's address
    // and on the property name. It captures locals by reference and must be removed before they go
    // out of scope.
    const auto token = ModelObject::addChangeObserver([&](const ModelObject& object, std::string_view property) {
        if (&object == field.get() && property == "selectedRange") carets.push_back(field->selectedRange());
    });
    // Typing announces one move per character: "é" takes two bytes in UTF-8 but advances the caret
    // by one, giving 1 and then 2.
    UserInput::type(field, "é1");
    UserInput::select(field, {0, 0});
    UserInput::backspace(field);  // nothing before the caret: no move
    // Replacing the text puts the caret behind its last character, at 3.
    field->setText("abc");
    ModelObject::removeChangeObserver(token);
    EXPECT_EQ(carets, (std::vector<NSRange>{{1, 0}, {2, 0}, {0, 0}, {3, 0}}));
}

TEST_F(WindowInputTest, AnimatedChangesAreAnnouncedWithTheirKindDurationAndViews) {
    auto first = probe("A");
    auto second = probe("B");
    auto nav = UINavigationController::make(first);
    show(nav);

    std::vector<UIViewController::Transition> seen;
    const auto token = ModelObject::addChangeObserver([&](const ModelObject& object, std::string_view property) {
        // The cast is unchecked, so it relies on this property name being announced by view
        // controllers alone. The transition is copied, since the pointer leads to the controller's
        // latest one.
        if (property == "transition")
            seen.push_back(*static_cast<const UIViewController&>(object).lastTransition());
    });
    nav->pushViewController(second, true);
    // Lets the push run its full 0.3 before the next change starts, so that transitions don't
    // overlap.
    queue().advance(0.3);
    nav->popViewController(false);  // without animation: nothing to show
    queue().runUntilIdle();
    auto alert = UIAlertController::make(std::nullopt, "Signing In...");
    nav->present(alert, true);
    queue().advance(0.3);
    alert->dismiss(true);
    queue().advance(0.3);
    ModelObject::removeChangeObserver(token);

    using Kind = UIViewController::Transition::Kind;
    // Push, present and dismiss; the pop without animation adds no entry. The assertion also
    // guards the indexing below.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, Kind::push);
    EXPECT_DOUBLE_EQ(seen[0].duration, 0.3);
    // The views are held weakly, so lock() yields them only while their controllers live; the
    // locals of this test keep them alive.
    EXPECT_EQ(seen[0].from.lock(), first->view());
    EXPECT_EQ(seen[0].to.lock(), second->view());
    EXPECT_EQ(seen[1].kind, Kind::present);
    EXPECT_EQ(seen[1].to.lock(), alert->view());
    EXPECT_EQ(seen[2].kind, Kind::dismiss);
    EXPECT_EQ(seen[2].from.lock(), alert->view());
}

TEST_F(WindowInputTest, TheAlertsViewIsItsDialogBoxWithTheSpinnerInside) {
    auto screen = probe("A");
    show(screen);
    auto alert = UIAlertController::make(std::nullopt, "Signing In...");
    auto spinner = UIActivityIndicatorView::make({10, 5, 50, 50}, UIActivityIndicatorView::Style::gray);
    // The view can be filled before the alert is presented, and the layout has to take the added
    // subview into account.
    alert->view()->addSubview(spinner);
    screen->present(alert, true);
    queue().advance(0.3);
    const CGRect box = alert->view()->frame();
    EXPECT_DOUBLE_EQ(box.width(), UIAlertController::kWidth);
    EXPECT_DOUBLE_EQ(box.midX(), 375.0 / 2);
    EXPECT_DOUBLE_EQ(box.midY(), 667.0 / 2);
    // The spinner ends at 5 + 50 = 55 inside the box, so 60 leaves a little space beneath it.
    EXPECT_GE(box.height(), 60.0) << "room for the spinner";
    EXPECT_EQ(spinner->superview(), alert->view());
    // The point is (30, 30) in the box, inside the spinner's frame of 10 to 60 by 5 to 55. The
    // spinner takes no touches, so the box behind it is found.
    EXPECT_EQ(UserInput::hitTest({box.minX() + 30, box.minY() + 30}), alert->view());
    EXPECT_EQ(UserInput::hitTest({10, 10}), nullptr) << "nothing behind an alert takes a touch";

    // A longer message and two buttons make a taller box.
    auto question = UIAlertController::make("Sign out?", std::string(120, 'x'));
    question->addAction(UIAlertAction::make("Cancel", UIAlertAction::Style::cancel));
    question->addAction(UIAlertAction::make("OK", UIAlertAction::Style::defaultStyle));
    // The first alert has to be gone before the same screen presents another, so the queue is run
    // empty in between.
    alert->dismiss(false);
    queue().runUntilIdle();
    screen->present(question, false);
    queue().runUntilIdle();
    EXPECT_GT(question->view()->frame().height(), box.height() + 44);
}

// A screen whose content scrolls, as the form screens build theirs.
std::shared_ptr<UIScrollView> addScroller(UIViewController& screen) {
    // Takes the size the screen's view has at the moment of the call.
    auto scroll = UIScrollView::make(screen.view()->bounds());
    screen.view()->addSubview(scroll);
    return scroll;
}

TEST_F(WindowInputTest, ScrollingContentStartsBelowAShownNavigationBarAndTouchesFollowIt) {
    auto a = probe("A");
    auto nav = UINavigationController::make(a);
    // Hidden before the window shows the controller, so the first layout already happens without a
    // bar.
    nav->setNavigationBarHidden(true, false);
    auto aScroll = addScroller(*a);
    show(nav);
    EXPECT_EQ(aScroll->adjustedContentInset().top, 0) << "no bar, nothing covered";

    auto b = probe("B");
    auto bScroll = addScroller(*b);
    auto field = UITextField::make({20, 24, 335, 40});  // the form's first field, at the content's top
    bScroll->addSubview(field);
    nav->pushViewController(b, true);
    nav->setNavigationBarHidden(false, false);
    queue().advance(0.3);
    // The bar covers the status bar's 20 points and its own 44.
    EXPECT_EQ(bScroll->adjustedContentInset().top, 64);
    // An offset of -64 draws the content's origin 64 points down the screen. The field at content
    // y 24 then lies at 88 to 128, and the probe at 24 + 64 + 20 = 108 is its middle.
    EXPECT_EQ(bScroll->contentOffset().y, -64) << "content at rest starts below the bar";
    EXPECT_EQ(UserInput::hitTest({187, 24 + 64 + 20}), field);
    EXPECT_EQ(UserInput::hitTest({187, 40}), nav->navigationBar()) << "the bar takes the touches over it";

    // The screen's own inset (the keyboard's) comes on top and keeps the bar's part.
    bScroll->setContentInset({0, 0, 260, 0});
    // The insets are added edge by edge: 0 + 64 at the top, 260 + 0 at the bottom.
    EXPECT_EQ(bScroll->adjustedContentInset().top, 64);
    EXPECT_EQ(bScroll->adjustedContentInset().bottom, 260);

    nav->setNavigationBarHidden(true, false);
    // The resting offset follows the inset back to 0 without a scroll by the user, so the field's
    // middle is now at window y 24 + 20 = 44.
    EXPECT_EQ(bScroll->contentOffset().y, 0) << "without the bar the content moves back up";
    EXPECT_EQ(UserInput::hitTest({187, 24 + 20}), field);
}

TEST_F(WindowInputTest, TheBackButtonShowsOnPushedScreensAndPops) {
    auto a = probe("A");
    auto nav = UINavigationController::make(a);
    show(nav);
    auto bar = nav->navigationBar();
    EXPECT_FALSE(UserInput::showsBackButton(*bar)) << "the root screen has no way back";
    // With nothing to go back to, the tap reports false instead of failing.
    EXPECT_FALSE(UserInput::tapBackButton(bar));

    nav->pushViewController(probe("B"), false);
    EXPECT_TRUE(UserInput::showsBackButton(*bar));
    nav->setNavigationBarHidden(true, false);
    // The stack still has two screens here, so it is the hidden bar alone that refuses the tap.
    EXPECT_FALSE(UserInput::tapBackButton(bar)) << "a hidden bar shows no button";
    nav->setNavigationBarHidden(false, false);
    queue().runUntilIdle();
    // Empties the log of what the pushes and bar changes wrote, so that the next take() returns
    // the pop's events alone.
    take();
    EXPECT_TRUE(UserInput::tapBackButton(bar));
    // Only the "will" halves are logged at this point, because the animation has not run yet; an
    // immediate pop would have logged the "did" halves too.
    EXPECT_EQ(take(), (Log{"B.willDisappear", "A.willAppear"})) << "an animated pop";
    queue().advance(0.3);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(UserInput::showsBackButton(*bar));
}

}  // namespace
