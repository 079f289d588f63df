/*
 * Drives controls and screens through UserInput, which plays the part of the user's finger, and
 * checks what the program hears back through actions, gesture recognisers, delegates,
 * notifications and completion handlers. Several tests set a user's change against the same change
 * made by code, which must stay silent. Most inputs show their effect as soon as the call returns,
 * but alerts and share sheets are presented and dismissed over time, so those tests advance the
 * fixture's queue between steps. Handlers record into local variables that the test then compares.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIKitFixture.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UserInput.h"

namespace {

using namespace uikit;
using uikittest::UIKitTest;

using UserInputTest = UIKitTest;

TEST_F(UserInputTest, TapOnAButtonRunsItsActionsWhileTheirTargetsLive) {
    auto button = UIButton::make();
    std::vector<std::string> ran;
    // The int's value is never used; the shared pointer only serves as an object whose lifetime
    // the button can follow.
    auto target = std::make_shared<int>(0);
    // The tag is set after this registration, so reading 5 here shows that the action receives the
    // live button when the tap happens.
    button->addTarget(
        target, [&](UIControl& sender) { ran.push_back(sender.tag() == 5 ? "target" : "?"); },
        UIControl::touchUpInside);
    button->addAction([&](UIControl&) { ran.push_back("closure"); }, UIControl::touchUpInside);
    // Registered for a different event, so it must not appear after a tap.
    button->addAction([&](UIControl&) { ran.push_back("changed"); }, UIControl::valueChanged);
    button->setTag(5);

    EXPECT_TRUE(UserInput::tap(button));
    EXPECT_EQ(ran, (std::vector<std::string>{"target", "closure"}));
    // Drops the test's only reference. This works as a check only because the button does not keep
    // its targets alive itself; the closure added without a target keeps running.
    target.reset();
    ran.clear();
    UserInput::tap(button);
    EXPECT_EQ(ran, (std::vector<std::string>{"closure"})) << "a target that is gone gets nothing";
}

// Each row changes one property on either the button or its parent. A touch must be refused if any
// view on the way to the button is out of play, not just the button itself.
TEST_F(UserInputTest, TouchesReachOnlyWhatIsShownAndTakesTouches) {
    struct Case {
        const char* what;
        std::function<void(UIView& parent, UIButton& button)> arrange;
        // Expected both as the return value of tap and as the action count, so a tap reported as
        // taken must also have run the action exactly once.
        bool taken;
    };
    const Case cases[] = {
        {"a plain button", [](UIView&, UIButton&) {}, true},
        {"a hidden button", [](UIView&, UIButton& b) { b.setHidden(true); }, false},
        {"a transparent button", [](UIView&, UIButton& b) { b.setAlpha(0); }, false},
        {"a disabled button", [](UIView&, UIButton& b) { b.setEnabled(false); }, false},
        {"inside a hidden view", [](UIView& p, UIButton&) { p.setHidden(true); }, false},
        {"inside a view that takes no touches",
         [](UIView& p, UIButton&) { p.setUserInteractionEnabled(false); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parent = UIView::make();
        auto button = UIButton::make();
        parent->addSubview(button);
        int taps = 0;
        button->addAction([&](UIControl&) { ++taps; }, UIControl::touchUpInside);
        // Runs on a fresh parent and button for each row, after the action is attached, so a row's
        // change is the only difference from the plain case.
        c.arrange(*parent, *button);
        EXPECT_EQ(UserInput::tap(button), c.taken);
        EXPECT_EQ(taps, c.taken ? 1 : 0);
    }
}

TEST_F(UserInputTest, TapRecognisersTakeTapsOnViewsButNotOnControls) {
    auto root = UIView::make();
    auto content = UIView::make();
    auto label = UILabel::make();
    auto button = UIButton::make();
    root->addSubview(content);
    content->addSubview(label);
    content->addSubview(button);
    std::vector<std::string> fired;
    // The name is captured by value because the parameter is gone by the time the recogniser
    // fires; the list is captured by reference so that all recognisers write to the same one.
    auto recognizer = [&](const char* name) {
        auto r = std::make_shared<UITapGestureRecognizer>();
        r->addAction([&fired, name](UIGestureRecognizer&) { fired.push_back(name); });
        return r;
    };
    // Both ancestors of the label listen for taps, yet only the nearest enabled one fires.
    root->addGestureRecognizer(recognizer("root"));
    content->addGestureRecognizer(recognizer("content"));
    int buttonTaps = 0;
    button->addAction([&](UIControl&) { ++buttonTaps; }, UIControl::touchUpInside);

    EXPECT_TRUE(UserInput::tap(label));  // a label takes no touches: the tap lands on its superview
    EXPECT_EQ(fired, (std::vector<std::string>{"content"}));
    EXPECT_TRUE(UserInput::tap(button));
    EXPECT_EQ(buttonTaps, 1);
    // Still the single entry from the label: the button took its tap for itself, and neither
    // ancestor heard of it.
    EXPECT_EQ(fired.size(), 1u);
    // With the nearer recogniser disabled, the same tap on the label passes up to the root.
    content->gestureRecognizers().front()->setEnabled(false);
    UserInput::tap(label);
    EXPECT_EQ(fired.back(), "root");
}

TEST_F(UserInputTest, SwipesFireRecognisersForTheirDirection) {
    auto screen = UIView::make();
    auto inner = UIView::make();
    screen->addSubview(inner);
    // Attached to the outer view while the swipes start on the inner one, so the search has to
    // climb to the superview.
    auto swipe = std::make_shared<UISwipeGestureRecognizer>();
    int swipes = 0;
    swipe->addAction([&](UIGestureRecognizer&) { ++swipes; });
    screen->addGestureRecognizer(swipe);

    EXPECT_FALSE(UserInput::swipe(inner, UISwipeGestureRecognizer::left)) << "the default direction is right";
    EXPECT_TRUE(UserInput::swipe(inner, UISwipeGestureRecognizer::right));
    // Directions are bit flags, and setting them replaces the old value: left and up are now
    // accepted in place of right.
    swipe->setDirection(UISwipeGestureRecognizer::left | UISwipeGestureRecognizer::up);
    EXPECT_TRUE(UserInput::swipe(inner, UISwipeGestureRecognizer::up));
    // One for right and one for up; the refused left swipe must not have counted.
    EXPECT_EQ(swipes, 2);
}

TEST_F(UserInputTest, SlidingKeepsTheValueInRangeAndReportsIt) {
    auto slider = UISlider::make();
    // Only the maximum is set, so the lower end stays at its default of 0, and sliding to -3
    // reports 0 just as 250 reports 200.
    slider->setMaximumValue(200);
    std::vector<float> values;
    // The value is read inside the action, which shows that it has already been clamped when the
    // report arrives.
    slider->addAction([&](UIControl& s) { values.push_back(static_cast<UISlider&>(s).value()); },
                      UIControl::valueChanged);
    UserInput::slide(slider, 150.9f);
    UserInput::slide(slider, 250);
    UserInput::slide(slider, -3);
    slider->setValue(10);  // by code: no report
    EXPECT_EQ(values, (std::vector<float>{150.9f, 200, 0}));
}

TEST_F(UserInputTest, PickingADayKeepsTheTimeOfDayInTheDeviceTimeZone) {
    const char* saved = std::getenv("TZ");
    // Copied before the variable is changed, because setenv may invalidate the text getenv pointed
    // to. Afterwards the pointer is only tested for null, to tell an unset variable from one that
    // was set.
    const std::string savedTZ = saved ? saved : "";
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();

    auto picker = UIDatePicker::make();
    picker->setDatePickerMode(UIDatePicker::Mode::date);
    // 21:30 in New York on 31 December 2023 is already 1 January in UTC.
    picker->setDate(std::chrono::system_clock::from_time_t(1704076200));
    int changes = 0;
    picker->addAction([&](UIControl&) { ++changes; }, UIControl::valueChanged);

    // The month counts from 1, so 5 is May. New York is five hours behind UTC in December and four
    // in May, so keeping 21:30 takes local calendar arithmetic; moving the date by whole days of
    // 86400 seconds would be an hour off.
    ASSERT_TRUE(UserInput::pickDay(picker, 1990, 5, 17));
    const std::time_t picked = std::chrono::system_clock::to_time_t(picker->date());
    std::tm local{};
    ::localtime_r(&picked, &local);
    // In std::tm years count from 1900 and months from 0, hence the additions.
    EXPECT_EQ(local.tm_year + 1900, 1990);
    EXPECT_EQ(local.tm_mon + 1, 5);
    EXPECT_EQ(local.tm_mday, 17);
    EXPECT_EQ(local.tm_hour, 21);
    EXPECT_EQ(local.tm_min, 30);
    EXPECT_EQ(changes, 1);

    // The epoch lies before the picked day in 1990, so setting this maximum must pull the current
    // date back at once, without a new pick.
    picker->setMaximumDate(std::chrono::system_clock::from_time_t(0));
    EXPECT_EQ(picker->date(), std::chrono::system_clock::from_time_t(0))
        << "the date stays inside its bounds";

    // The time zone belongs to the whole process, so it is put back for later tests, and removed
    // again if it was not set before. tzset makes the C library take up the change.
    if (saved) {
        ::setenv("TZ", savedTZ.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST_F(UserInputTest, SelectingATabTellsTheDelegate) {
    // Records tags rather than items, so the order and number of calls can be compared in one
    // step.
    struct Delegate : UITabBarDelegate {
        std::vector<int> selected;
        void tabBarDidSelect(UITabBar&, const std::shared_ptr<UITabBarItem>& item) override {
            selected.push_back(item->tag());
        }
    };
    auto bar = UITabBar::make();
    auto delegate = std::make_shared<Delegate>();
    bar->setDelegate(delegate);
    auto home = UITabBarItem::make("Home", "home", 0);
    auto referral = UITabBarItem::make("Refer", "refer", 1);
    bar->setItems(std::vector{home, referral});

    EXPECT_TRUE(UserInput::selectTab(bar, referral));
    EXPECT_EQ(bar->selectedItem(), referral);
    bar->setSelectedItem(home);  // by code: the delegate is not told
    // An item that is not in the bar is refused, and its tag 9 must not reach the delegate.
    EXPECT_FALSE(UserInput::selectTab(bar, UITabBarItem::make("Other", std::nullopt, 9)));
    // A single entry covers the three calls so far: the user's choice is reported, while the
    // change by code and the refused item are not.
    EXPECT_EQ(delegate->selected, (std::vector<int>{1}));
    // Null is a valid value here and clears the selection.
    bar->setSelectedItem(nullptr);
    EXPECT_EQ(bar->selectedItem(), nullptr);
}

TEST_F(UserInputTest, KeyboardNotificationsCarryTheKeyboardFrames) {
    auto center = foundation::NotificationCenter::defaultCenter();
    // Stands in for an observing object; only its identity and lifetime matter to the center.
    auto screen = std::make_shared<int>(0);
    std::vector<std::pair<std::string, CGRect>> seen;
    auto record = [&](const foundation::Notification& n) {
        // A notification without the frame is recorded with an empty rectangle, so it shows up as
        // a mismatch in the comparison instead of being lost.
        seen.emplace_back(n.name, n.value<CGRect>(UIKeyboardFrameBeginUserInfoKey).value_or(CGRect{}));
    };
    center->addObserver(screen, UIKeyboardWillShowNotification, record);
    center->addObserver(screen, UIKeyboardWillHideNotification, record);

    UserInput::showKeyboard(260);
    UserInput::showKeyboard(260);  // already up: nothing new
    UserInput::hideKeyboard();
    // The recorded frames are where each movement begins. Showing starts below the 667-point
    // screen, at y 667; hiding starts where the keyboard stood, at 667 - 260 = 407.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, CGRect>>{
                        {UIKeyboardWillShowNotification, {0, 667, 375, 260}},
                        {UIKeyboardWillHideNotification, {0, 407, 375, 260}},
                    }));

    // Removes the observation for one name only; the one for hiding stays, which is why the count
    // below is 1.
    center->removeObserver(screen, UIKeyboardWillShowNotification);
    UserInput::showKeyboard();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(center->observationCount(screen), 1u);
    screen.reset();  // an observer that is gone is never called
    UserInput::hideKeyboard();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(UserInputTest, AnAlertButtonRunsItsHandlerAfterTheAlertIsGone) {
    auto screen = probe("A");
    show(screen);
    auto alert = UIAlertController::make("Sign out?", std::nullopt, UIAlertController::Style::alert);
    bool handled = false;
    // Has no handler, which is allowed; the test never taps it.
    alert->addAction(UIAlertAction::make("Cancel", UIAlertAction::Style::cancel));
    alert->addAction(UIAlertAction::make("OK", UIAlertAction::Style::defaultStyle, [&](UIAlertAction&) {
        // Checked inside the handler, since only there can the order be seen: the dismissal must
        // be complete before the handler runs, so that it could present something else from the
        // same screen.
        EXPECT_EQ(screen->presentedViewController(), nullptr);
        handled = true;
    }));
    EXPECT_FALSE(UserInput::tapAlertAction(alert, "OK")) << "not on screen yet";
    screen->present(alert, true);
    // Lets the animated presentation finish before the buttons are tried.
    queue().advance(0.3);

    // An unknown title is refused and leaves the alert up, as the successful tap that follows
    // shows.
    EXPECT_FALSE(UserInput::tapAlertAction(alert, "Maybe"));
    EXPECT_TRUE(UserInput::tapAlertAction(alert, "OK"));
    // The tap only starts the dismissal; the handler has to wait until the queue has moved on.
    EXPECT_FALSE(handled);
    queue().advance(0.3);
    EXPECT_TRUE(handled);
}

TEST_F(UserInputTest, TheShareSheetReportsTheChosenActivity) {
    auto screen = probe("A");
    show(screen);
    auto sheet = UIActivityViewController::make({"Hi! Join me"});
    EXPECT_EQ(sheet->popoverPresentationController(), nullptr) << "a phone shows no popover";
    std::optional<std::string> chosen;
    bool completed = false;
    sheet->setCompletionWithItemsHandler([&](const std::optional<std::string>& type, bool done) {
        chosen = type;
        completed = done;
    });
    screen->present(sheet, true);
    queue().advance(0.3);
    // The sheet does not cover the screen completely, so the screen below is still counted as
    // appeared while the sheet is up.
    EXPECT_EQ(screen->appearanceState(), UIViewController::AppearanceState::appeared);

    ASSERT_TRUE(UserInput::finishActivity(sheet, "message", true));
    queue().advance(0.3);
    // Read only after the queue has advanced, so the test does not fix whether the handler runs
    // before or after the sheet is dismissed.
    EXPECT_EQ(chosen, "message");
    EXPECT_TRUE(completed);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

}  // namespace
