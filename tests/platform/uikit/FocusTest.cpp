// The keyboard's focus on the key window: which stops, in what order, how keys act on them, and
// how a presented alert keeps the focus until it goes.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/ScreenTransition.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIFocus.h"
#include "platform/uikit/UIKitFixture.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarDelegate.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UserInput.h"

namespace {

using namespace uikit;
using uikittest::Log;
using uikittest::UIKitTest;

// The frame is in the parent's coordinates. A button added later lies in front of earlier
// subviews, which matters where frames overlap.
std::shared_ptr<UIButton> button(UIView& parent, CGRect frame) {
    auto b = UIButton::make();
    b->setFrame(frame);
    parent.addSubview(b);
    return b;
}

// UIFocus works through static functions on whatever is on screen, so these tests show a screen,
// move the focus and compare Items. An Item is a view and a part number: a navigation bar, tab
// bar, alert or date picker is one view with one or more stops.
class FocusTest : public UIKitTest {
  protected:
    // The focus is static state and would be carried into the next test; it is cleared while the
    // fixture's screen still stands.
    void TearDown() override {
        UIFocus::clear();
        UIKitTest::TearDown();
    }
    // Drops the part numbers, so a view with several stops appears once for each of them.
    static std::vector<std::shared_ptr<UIView>> views() {
        std::vector<std::shared_ptr<UIView>> out;
        for (const auto& item : UIFocus::order()) out.push_back(item.view);
        return out;
    }
    // Null when nothing has the focus, so a comparison with an expected view fails instead of
    // dereferencing an empty item.
    static std::shared_ptr<UIView> focusedView() {
        auto item = UIFocus::focused();
        return item ? item->view : nullptr;
    }
};

TEST_F(FocusTest, StopsComeInReadingOrderAndPassOverWhatCannotBeTouched) {
    auto screen = probe("A");
    show(screen);
    auto root = screen->view();
    // The controls are added out of order on purpose: the stops are sorted by where they show,
    // from top to bottom and then from left to right, not by the order of adding.
    auto right = button(*root, {200, 100, 80, 40});
    auto left = button(*root, {20, 100, 80, 40});  // same row, added later: still first
    auto field = UITextField::make({20, 40, 300, 40});
    root->addSubview(field);
    auto scroll = UIScrollView::make({0, 300, 375, 200});
    root->addSubview(scroll);
    auto scrolled = button(*scroll, {20, 250, 80, 40});  // at 300 + 250 - 100 once scrolled
    scroll->setContentOffset({0, 100});
    auto slider = UISlider::make({20, 200, 300, 30});
    root->addSubview(slider);

    // Each control from here on is passed over for a different reason: hidden, fully transparent,
    // disabled, inside a view that takes no touches, or beyond the screen's edge.
    auto hidden = button(*root, {20, 150, 80, 40});
    hidden->setHidden(true);
    auto clear = button(*root, {20, 160, 80, 40});
    clear->setAlpha(0);
    auto disabled = button(*root, {20, 170, 80, 40});
    disabled->setEnabled(false);
    auto holder = UIView::make({0, 180, 375, 20});
    holder->setUserInteractionEnabled(false);
    root->addSubview(holder);
    button(*holder, {0, 0, 80, 20});
    button(*root, {400, 10, 80, 40});  // off the screen
    root->addSubview(UILabel::make({20, 20, 100, 20}));
    // Under a view in front (as the home screen's page lies over its invite button); a label over
    // a button takes no touches and hides nothing.
    button(*root, {20, 600, 80, 40});
    // Spans 590 to 667 from edge to edge and so covers the button at 600, which is therefore no
    // stop. The label below lies exactly over the right-hand button, which stays one.
    root->addSubview(UIView::make({0, 590, 375, 77}));
    root->addSubview(UILabel::make({200, 100, 80, 40}));

    // The tops in the window are 40, 100, 100, 200 and 450; the two at 100 are settled by their
    // left edges, 20 before 200.
    EXPECT_EQ(views(), (std::vector<std::shared_ptr<UIView>>{field, left, right, slider, scrolled}));
    EXPECT_EQ(UIFocus::windowFrame(*scrolled).minY(), 450);

    // Round in both directions; the first Shift+Tab lands on the last stop.
    EXPECT_TRUE(UIFocus::movePrevious());
    EXPECT_EQ(focusedView(), scrolled);
    EXPECT_TRUE(UIFocus::moveNext());
    // Going on from the last stop comes round to the first.
    EXPECT_EQ(focusedView(), field);
    EXPECT_TRUE(field->isFirstResponder()) << "a focused field is edited";
    EXPECT_TRUE(UIFocus::moveNext());
    EXPECT_EQ(focusedView(), left);
    EXPECT_FALSE(field->isFirstResponder()) << "Tab takes the editing away from the field it leaves";

    // The pointer: no stop keeps the focus but the edited field.
    ASSERT_TRUE(UserInput::tap(field));
    // clear drops the keyboard's focus, as the pointer does, but focused() still answers with the
    // field while it is the first responder.
    UIFocus::clear();
    EXPECT_EQ(focusedView(), field);
    EXPECT_TRUE(UIFocus::moveNext());
    EXPECT_EQ(focusedView(), left) << "Tab goes on from the edited field";
}

// Each kind of control, pressed with the keyboard and tapped: the same thing happens.
TEST_F(FocusTest, AKeyPressActsAsATap) {
    struct Kind {
        std::string name;
        // Builds the control on the screen; answers what it did so far, and how a tap reaches it.
        std::function<std::function<std::string()>(UIView& root, std::function<void()>& tap)> build;
    };
    // Keeps the titles of the chosen items in order, each closed by a semicolon, so choosing one
    // twice would show as well.
    struct Delegate : UITabBarDelegate {
        std::string said;
        void tabBarDidSelect(UITabBar&, const std::shared_ptr<UITabBarItem>& item) override {
            said += item->title().value_or("") + ";";
        }
    };
    auto delegate = std::make_shared<Delegate>();
    const std::vector<Kind> kinds = {
        {"button",
         [](UIView& root, std::function<void()>& tap) {
             auto b = button(root, {20, 100, 80, 40});
             // Counted on the heap because the action and the returned reader both outlive this
             // call of build.
             auto presses = std::make_shared<int>(0);
             b->addAction([presses](UIControl&) { ++*presses; }, UIControl::touchUpInside);
             tap = [b] { UserInput::tap(b); };
             return [presses] { return std::to_string(*presses); };
         }},
        {"check box",
         [](UIView& root, std::function<void()>& tap) {
             auto b = button(root, {20, 100, 30, 30});
             b->addAction([](UIControl& c) { c.setSelected(!c.isSelected()); }, UIControl::touchUpInside);
             tap = [b] { UserInput::tap(b); };
             return [b] { return std::string(b->isSelected() ? "checked" : "unchecked"); };
         }},
        {"tab item",
         [delegate](UIView& root, std::function<void()>& tap) {
             auto bar = UITabBar::make();
             bar->setItems(std::vector{UITabBarItem::make("Home", std::nullopt, 0), UITabBarItem::make("Invite", std::nullopt, 1)});
             bar->setDelegate(delegate);
             root.addSubview(bar);
             // Takes the first item, since Tab from no focus lands on the bar's first tab and the
             // two runs must choose the same one.
             tap = [bar] { UserInput::selectTab(bar, (*bar->items())[0]); };
             return [delegate] { return delegate->said; };
         }},
    };
    for (const auto& kind : kinds) {
        std::string afterTap, afterKey;
        for (bool byKey : {false, true}) {
            // One delegate serves all the runs, so what it heard before is wiped; each run also
            // gets a new screen and a new control.
            delegate->said.clear();
            auto screen = probe(kind.name);
            show(screen);
            std::function<void()> tap;
            auto state = kind.build(*screen->view(), tap);
            if (byKey) {
                // Nothing has the focus yet, so the first move lands on the control, the one thing
                // added to the screen.
                ASSERT_TRUE(UIFocus::moveNext()) << kind.name;
                EXPECT_TRUE(UIFocus::activate()) << kind.name;
                afterKey = state();
            } else {
                tap();
                afterTap = state();
            }
            UIFocus::clear();
        }
        EXPECT_EQ(afterKey, afterTap) << kind.name;
        // The two runs would also agree if neither press had counted; "0" is the button's count
        // before a press.
        EXPECT_NE(afterKey, "0") << kind.name;
    }
}

TEST_F(FocusTest, ThePushedScreensBackButtonIsAStopAndEscapeGoesBack) {
    auto a = probe("A");
    auto nav = UINavigationController::make(a);
    show(nav);
    EXPECT_FALSE(UIFocus::escape()) << "nowhere to go back to";
    auto b = probe("B");
    nav->pushViewController(b, false);
    queue().runUntilIdle();
    auto next = button(*b->view(), {20, 400, 80, 40});
    // One stop is the Back in the navigation bar, part 0, and the other is the button. The bar is
    // higher up, so it comes first.
    ASSERT_EQ(UIFocus::order().size(), 2u);
    EXPECT_EQ(UIFocus::order()[0], (UIFocus::Item{nav->navigationBar(), 0}));

    ASSERT_TRUE(UIFocus::focus({next}));
    EXPECT_TRUE(UIFocus::escape());
    // Going back is animated, so the stack is looked at once the 0.3 seconds are over.
    queue().advance(0.3);
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // The same view controller is pushed again; its button is still in its view.
    nav->pushViewController(b, false);
    queue().runUntilIdle();
    ASSERT_TRUE(UIFocus::focus({nav->navigationBar(), 0}));
    EXPECT_TRUE(UIFocus::activate()) << "the back button pressed with a key";
    queue().advance(0.3);
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // From an edited date field or any of its wheels (shown outside the screen's views), Escape
    // goes back alike.
    auto field = UITextField::make({20, 200, 300, 40});
    auto picker = UIDatePicker::make();
    picker->setDatePickerMode(UIDatePicker::Mode::date);
    field->setInputView(picker);
    b->view()->addSubview(field);
    // Starts once from the field and once from each of the picker's three wheels.
    for (const UIFocus::Item& from : {UIFocus::Item{field}, {picker, 0}, {picker, 1}, {picker, 2}}) {
        nav->pushViewController(b, false);
        queue().runUntilIdle();
        // The wheels are stops only while the field is edited, so the field takes the focus first
        // even when the start is a wheel.
        ASSERT_TRUE(UIFocus::focus({field}));
        ASSERT_TRUE(UIFocus::focus(from)) << from.part;
        EXPECT_TRUE(UIFocus::escape()) << from.part;
        queue().advance(0.3);
        EXPECT_EQ(nav->viewControllers().size(), 1u) << from.part;
        // After a good Escape there is nothing left to pop. Should one fail, this brings the stack
        // back to its root, so the next start is tried from the same place.
        nav->popToRootViewController(false);
        queue().runUntilIdle();
    }
}

// One bar shows every pushed screen's Back: leaving a screen by its Back (or Escape there) lands
// on the control the person left the screen beneath on, not on that screen's own Back.
TEST_F(FocusTest, BackOutOfAScreenLandsWhereThePersonLeftTheScreenBeneath) {
    auto a = probe("A");
    auto nav = UINavigationController::make(a);
    show(nav);
    auto b = probe("B");
    nav->pushViewController(b, false);
    queue().runUntilIdle();
    auto next = button(*b->view(), {20, 400, 80, 40});
    // The same Item stands for the Back of any pushed screen, so the focus left on it would look
    // valid after going back although the screen has changed.
    const UIFocus::Item back{nav->navigationBar(), 0};
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Back");
        // This is the place to be remembered. It has to be set again in each round before the
        // push, which moves the focus away.
        ASSERT_TRUE(UIFocus::focus({next}));
        nav->pushViewController(probe("C"), false);
        queue().runUntilIdle();
        ASSERT_TRUE(UIFocus::screenArrived());
        ASSERT_EQ(UIFocus::focused(), back) << "the pushed screen comes up on its Back";
        // activate presses the focused Back; escape goes back without regard to the focused stop.
        // Both must end on the same control.
        EXPECT_TRUE(byEscape ? UIFocus::escape() : UIFocus::activate());
        queue().advance(0.3);
        ASSERT_EQ(nav->topViewController(), b);
        // screenArrived is not called after the pop, so the focus has come back with the pop
        // itself.
        EXPECT_EQ(focusedView(), next);
    }
}

TEST_F(FocusTest, AnAlertKeepsTheFocusUntilItGoesThenTheFocusIsBack) {
    auto screen = probe("A");
    show(screen);
    auto first = button(*screen->view(), {20, 100, 80, 40});
    auto second = button(*screen->view(), {20, 200, 80, 40});
    // The second button on purpose: falling back to the screen's first stop would give the first
    // one, so the checks below prove that the place was remembered.
    ASSERT_TRUE(UIFocus::focus({second}));

    Log handled;
    auto alert = UIAlertController::make("Title", "Message");
    alert->addAction(UIAlertAction::make("Retry", UIAlertAction::Style::defaultStyle,
                                         [&](UIAlertAction&) { handled.push_back("retry"); }));
    alert->addAction(UIAlertAction::make("Cancel", UIAlertAction::Style::cancel,
                                         [&](UIAlertAction&) { handled.push_back("cancel"); }));
    screen->present(alert, true);
    queue().advance(1);
    const auto box = alert->view();
    // The part is the action's place in the alert: 0 is Retry and 1 is Cancel. The screen's two
    // buttons are no stops while the alert is up.
    EXPECT_EQ(UIFocus::order(), (std::vector<UIFocus::Item>{{box, 0}, {box, 1}})) << "only the alert's buttons";
    EXPECT_EQ(UIFocus::focused(), (UIFocus::Item{box, 0})) << "the alert takes the focus on its default action";
    // Three moves over two buttons go 0, 1, 0, 1 and so end on the second.
    for (int i = 0; i < 3; ++i) UIFocus::moveNext();
    EXPECT_EQ(UIFocus::focused(), (UIFocus::Item{box, 1})) << "Tab goes round inside the alert";

    EXPECT_TRUE(UIFocus::escape());
    queue().advance(1);
    EXPECT_EQ(handled, Log{"cancel"}) << "Escape is the cancel action";
    EXPECT_EQ(focusedView(), second) << "back where it was";

    // Enter on an alert's button is its tap; an alert without a cancel action stays on Escape.
    auto notice = UIAlertController::make("Notice", std::nullopt);
    notice->addAction(UIAlertAction::make("OK", UIAlertAction::Style::defaultStyle,
                                          [&](UIAlertAction&) { handled.push_back("ok"); }));
    screen->present(notice, false);
    queue().runUntilIdle();
    // Escape finds no cancel action, answers false and leaves the alert up, so the Return that
    // follows still has a button to press.
    EXPECT_FALSE(UIFocus::escape());
    EXPECT_TRUE(UIFocus::activate()) << "Return answers an alert as soon as it is up";
    queue().advance(1);
    EXPECT_EQ(handled, (Log{"cancel", "ok"}));
    EXPECT_EQ(focusedView(), second);
    (void)first;
}

TEST_F(FocusTest, AnAlertThatComesUpHasTheFocusOnItsDefaultActionElseItsFirst) {
    using Style = UIAlertAction::Style;
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Style>> actions;
        // The index in actions of the one that should have the focus.
        int focused;
    };
    // A default action wins even when it comes second. With none, the first action gets the focus,
    // whether that is a cancel or a destructive one.
    const std::vector<Case> cases = {
        {"default after cancel", {{"Cancel", Style::cancel}, {"Retry", Style::defaultStyle}}, 1},
        {"only a cancel", {{"Close", Style::cancel}}, 0},
        {"destructive and cancel", {{"Delete", Style::destructive}, {"Keep", Style::cancel}}, 0},
    };
    auto screen = probe("A");
    show(screen);
    auto beneath = button(*screen->view(), {20, 100, 80, 40});
    for (const auto& c : cases) {
        // Whether or not the keyboard was in use before (the pointer clears the focus).
        UIFocus::clear();
        auto alert = UIAlertController::make(c.name, std::nullopt);
        for (const auto& [title, style] : c.actions) alert->addAction(UIAlertAction::make(title, style));
        screen->present(alert, true);
        queue().advance(1);
        EXPECT_EQ(UIFocus::focused(), (UIFocus::Item{alert->view(), c.focused})) << c.name;
        alert->dismiss(false);
        queue().runUntilIdle();
        // There is a button on the screen, but the focus was empty before the alert and must be
        // empty again after it.
        EXPECT_FALSE(UIFocus::focused()) << c.name << ": nothing beneath had the focus";
    }
    (void)beneath;
}

TEST_F(FocusTest, ArrowsMoveASliderAndTurnADateFieldsWheels) {
    auto screen = probe("A");
    show(screen);
    auto slider = UISlider::make({20, 100, 300, 30});
    slider->setMaximumValue(200);
    int changes = 0;
    slider->addAction([&](UIControl&) { ++changes; }, UIControl::valueChanged);
    screen->view()->addSubview(slider);
    ASSERT_TRUE(UIFocus::focus({slider}));
    // A slider has nothing to press, so Enter is not taken and changes no value.
    EXPECT_FALSE(UIFocus::activate());
    // On a range from 0 to 200 an arrow moves 2 and, with the page flag, 20: a hundredth and a
    // tenth of the range. So the value goes 2, 22, 2, 0.
    EXPECT_TRUE(UIFocus::arrow(UIFocus::Arrow::right));
    EXPECT_FLOAT_EQ(slider->value(), 2);
    EXPECT_TRUE(UIFocus::arrow(UIFocus::Arrow::up, true));
    EXPECT_FLOAT_EQ(slider->value(), 22);
    EXPECT_TRUE(UIFocus::arrow(UIFocus::Arrow::down, true));
    EXPECT_TRUE(UIFocus::arrow(UIFocus::Arrow::left));
    EXPECT_FLOAT_EQ(slider->value(), 0);
    EXPECT_TRUE(UIFocus::arrow(UIFocus::Arrow::left)) << "held at the minimum";
    EXPECT_FLOAT_EQ(slider->value(), 0);
    EXPECT_TRUE(UIFocus::arrow(UIFocus::Arrow::end));
    EXPECT_FLOAT_EQ(slider->value(), 200) << "End: the maximum";
    EXPECT_TRUE(UIFocus::arrow(UIFocus::Arrow::home));
    EXPECT_FLOAT_EQ(slider->value(), 0) << "Home: the minimum";
    // Seven arrows make seven events: the one held at the minimum is counted too, though the value
    // stayed at 0.
    EXPECT_EQ(changes, 7) << "each move is the person's, as a drag's";

    // A field whose input view is a date picker: while it is edited its wheels are stops where
    // they show, at the bottom of the window, after a button between the field and them; the field
    // stays edited while the focus goes from it to them and back.
    auto field = UITextField::make({20, 200, 300, 40});
    auto picker = UIDatePicker::make();
    picker->setDatePickerMode(UIDatePicker::Mode::date);
    field->setInputView(picker);
    screen->view()->addSubview(field);
    auto next = button(*screen->view(), {20, 300, 300, 40});
    // The field is not being edited yet, so its picker adds nothing: the stops are the slider, the
    // field and the button.
    EXPECT_EQ(UIFocus::order().size(), 3u);
    ASSERT_TRUE(UIFocus::moveNext());
    ASSERT_EQ(focusedView(), field);
    using Item = UIFocus::Item;
    // Landing on the field began the editing, which adds the three wheels. Part 0 is the month, 1
    // the day and 2 the year.
    EXPECT_EQ(UIFocus::order(), (std::vector<Item>{{slider}, {field}, {next}, {picker, 0}, {picker, 1}, {picker, 2}}));
    // Each step gives the direction and the stop it should reach, going back and forth across the
    // button that stands between the field and its wheels.
    for (const auto& [forward, to] : std::vector<std::pair<bool, Item>>{
             {true, {next}}, {true, {picker, 0}}, {false, {next}}, {false, {field}}, {true, {next}}, {true, {picker, 0}}}) {
        ASSERT_TRUE(forward ? UIFocus::moveNext() : UIFocus::movePrevious());
        EXPECT_EQ(UIFocus::focused(), to);
        EXPECT_TRUE(field->isFirstResponder()) << "the field is edited while the focus is between it and its wheels";
    }
    // The walk ended on the month wheel. Right goes to the day and then to the year, and a third
    // finds no further wheel and is not taken.
    EXPECT_TRUE(UIFocus::arrow(UIFocus::Arrow::right));
    EXPECT_TRUE(UIFocus::arrow(UIFocus::Arrow::right));
    EXPECT_FALSE(UIFocus::arrow(UIFocus::Arrow::right)) << "no wheel beyond the year";
    EXPECT_TRUE(field->isFirstResponder()) << "the field is edited while its wheels turn";

    // Each wheel stops at its first and last rows; a day past the month's end comes back to its
    // last day; the picker's bounds end the year wheel.
    const auto shown = [&] {
        // Read back in local time as year, month and day. tm counts years from 1900 and months
        // from 0, hence the two additions.
        const std::time_t t = std::chrono::system_clock::to_time_t(picker->date());
        std::tm day{};
        ::localtime_r(&t, &day);
        return std::vector<int>{day.tm_year + 1900, day.tm_mon + 1, day.tm_mday};
    };
    const auto yearEnd = [](int year) {
        std::tm day{};
        day.tm_year = year - 1900;
        day.tm_mon = 11;
        day.tm_mday = 31;
        // Minus one leaves it to mktime to work out whether daylight saving holds on that day.
        day.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&day));
    };
    // from and to are year, month and day. page stands for Page Up or Page Down, a turn of ten
    // rows, and turns is what arrow should answer: false when the wheel is already at that end and
    // the date stays.
    const struct {
        const char* name;
        std::vector<int> from;
        int wheel;
        UIFocus::Arrow arrow;
        bool page;
        bool turns;
        std::vector<int> to;
        std::optional<int> lastYear;
    } cases[] = {
        {"Page Up from January", {1990, 1, 15}, 0, UIFocus::Arrow::up, true, false, {1990, 1, 15}},
        {"down from December", {1990, 12, 15}, 0, UIFocus::Arrow::down, false, false, {1990, 12, 15}},
        {"Page Down from January the 31st", {1990, 1, 31}, 0, UIFocus::Arrow::down, true, true, {1990, 11, 30}},
        {"End of the months", {1990, 3, 31}, 0, UIFocus::Arrow::end, false, true, {1990, 12, 31}},
        {"down from the 31st", {1990, 1, 31}, 1, UIFocus::Arrow::down, false, false, {1990, 1, 31}},
        {"End of a leap February", {1992, 2, 3}, 1, UIFocus::Arrow::end, false, true, {1992, 2, 29}},
        {"Home of the days", {1992, 2, 3}, 1, UIFocus::Arrow::home, false, true, {1992, 2, 1}},
        {"ten years up from a leap day", {1992, 2, 29}, 2, UIFocus::Arrow::up, true, true, {1982, 2, 28}},
        {"Home of the years", {1992, 5, 4}, 2, UIFocus::Arrow::home, false, true, {1900, 5, 4}},
        {"End of the years, unbounded", {1992, 5, 4}, 2, UIFocus::Arrow::end, false, true, {2100, 5, 4}},
        {"End of the years, bounded", {1992, 5, 4}, 2, UIFocus::Arrow::end, false, true, {2008, 5, 4}, 2008},
    };
    // Page Down from January goes ten months on to November, and day 31 comes back to 30. Ten
    // years up from 29 February 1992 is 1982, with no leap day, so the 28th. Without a bound the
    // years run from 1900 to 2100; with one, End stops at 2008.
    for (const auto& c : cases) {
        // Set in each round, and to none where the row has no bound, so no row works under the
        // limit of another. It comes before the starting day is picked.
        picker->setMaximumDate(c.lastYear ? std::optional(yearEnd(*c.lastYear)) : std::nullopt);
        ASSERT_TRUE(UserInput::pickDay(picker, c.from[0], static_cast<unsigned>(c.from[1]), static_cast<unsigned>(c.from[2])));
        // Picking the day is not a move of the focus, so the wheel to turn is chosen explicitly
        // each time.
        ASSERT_TRUE(UIFocus::focus({picker, c.wheel}));
        EXPECT_EQ(UIFocus::arrow(c.arrow, c.page), c.turns) << c.name;
        EXPECT_EQ(shown(), c.to) << c.name;
    }
    // Past the year wheel, round to the first stop: the editing ends, and the wheels are no stops.
    ASSERT_TRUE(UIFocus::focus({picker, 2}));
    ASSERT_TRUE(UIFocus::moveNext());
    EXPECT_EQ(focusedView(), slider);
    EXPECT_FALSE(field->isFirstResponder());
    // With the editing over, the wheels are gone from the order and the three stops from before
    // are left.
    EXPECT_EQ(UIFocus::order().size(), 3u);
}

TEST_F(FocusTest, TheFocusFollowsTheFirstResponderFromFieldToField) {
    auto screen = probe("A");
    show(screen);
    auto one = UITextField::make({20, 100, 300, 40});
    auto two = UITextField::make({20, 200, 300, 40});
    screen->view()->addSubview(one);
    screen->view()->addSubview(two);
    ASSERT_TRUE(UIFocus::moveNext());
    EXPECT_EQ(focusedView(), one);
    ASSERT_TRUE(UserInput::tap(two));  // as a screen moves the editing on
    // No UIFocus call came in between: the tap made the second field first responder, and the
    // focus went along with it.
    EXPECT_EQ(focusedView(), two);
    ASSERT_TRUE(UIFocus::moveNext());
    EXPECT_EQ(focusedView(), one) << "round to the first field";
}

TEST_F(FocusTest, AControlLaidOnATabBarIsAStopBetweenTheTabsItStandsAmong) {
    auto screen = probe("A");
    show(screen);
    auto bar = UITabBar::make();
    bar->setFrame({0, 618, 375, 49});
    bar->setItems(std::vector{UITabBarItem::make("Home", std::nullopt, 0), UITabBarItem::make("Invite", std::nullopt, 1)});
    screen->view()->addSubview(bar);
    // Reaching above the bar's top, as a round button standing out of it does.
    auto middle = button(*bar, {161, -6, 52, 52});
    // Added last and yet the first stop, because it is higher on the screen than the bar.
    auto above = button(*screen->view(), {20, 500, 80, 40});
    EXPECT_EQ(UIFocus::order(),
              (std::vector<UIFocus::Item>{{above}, {bar, 0}, {middle}, {bar, 1}}));
    int presses = 0;
    middle->addAction([&](UIControl&) { ++presses; }, UIControl::touchUpInside);
    ASSERT_TRUE(UIFocus::focus({middle}));
    // The press goes to the button laid on the bar and not to a tab beneath it.
    EXPECT_TRUE(UIFocus::activate());
    EXPECT_EQ(presses, 1);
}

// While screens change nothing a person does reaches either of them; once they stand still it does.
TEST_F(FocusTest, NoInputReachesEitherScreenWhileScreensChange) {
    auto a = probe("A");
    auto nav = UINavigationController::make(a);
    show(nav);
    Log pressed;
    auto leaving = button(*a->view(), {20, 400, 80, 40});
    leaving->addAction([&](UIControl&) { pressed.push_back("leaving"); }, UIControl::touchUpInside);
    auto b = probe("B");
    // Asking for the view loads it before the push, so the arriving screen has its button and
    // field ready while the transition runs. The button has the same frame as the leaving one.
    auto arriving = button(*b->view(), {20, 400, 80, 40});
    arriving->addAction([&](UIControl&) { pressed.push_back("arriving"); }, UIControl::touchUpInside);
    auto field = UITextField::make({20, 200, 300, 40});
    b->view()->addSubview(field);
    ASSERT_TRUE(UIFocus::focus({leaving}));
    // Shows that the leaving button works before the change, so its silence afterwards is due to
    // the transition. The push is made separately, by the test.
    ASSERT_TRUE(UIFocus::activate());
    nav->pushViewController(b, true);
    ASSERT_TRUE(isScreenTransitionRunning());

    struct Input {
        const char* name;
        // Does one thing a person might do and answers whether it was taken.
        std::function<bool()> act;
    };
    // The point {60, 420} is the centre of both buttons, 20 + 40 across and 400 + 20 down, so a
    // tap there could reach either screen if input were let through.
    const std::vector<Input> inputs = {
        {"a tap on the arriving screen's button", [&] { return UserInput::tap(arriving); }},
        {"a tap on the leaving screen's button", [&] { return UserInput::tap(leaving); }},
        {"a tap where the button shows", [&] { return UserInput::tapAt({60, 420}); }},
        {"typing into the arriving screen's field", [&] { return UserInput::type(field, "7"); }},
        {"the back button", [&] { return UserInput::tapBackButton(nav->navigationBar()); }},
        {"Tab", [] { return UIFocus::moveNext(); }},
        {"Enter", [] { return UIFocus::activate(); }},
        {"Escape", [] { return UIFocus::escape(); }},
    };
    for (const auto& input : inputs) EXPECT_FALSE(input.act()) << input.name;
    EXPECT_EQ(pressed, Log{"leaving"}) << "only the press that pushed";
    EXPECT_EQ(field->text(), "");
    // Still two screens: neither the back button nor Escape has taken the arriving one off again.
    EXPECT_EQ(nav->viewControllers().size(), 2u);

    // After exactly one transition's length the same tap and the same typing are taken.
    queue().advance(UIViewController::kTransitionDuration);
    EXPECT_FALSE(isScreenTransitionRunning());
    EXPECT_TRUE(UserInput::tap(arriving));
    EXPECT_TRUE(UserInput::type(field, "7"));
    EXPECT_EQ(pressed, (Log{"leaving", "arriving"}));
    EXPECT_EQ(field->text(), "7");

    // A change without animation ends at once; nor does it hold input up meanwhile.
    nav->popViewController(false);
    EXPECT_FALSE(isScreenTransitionRunning());
}

TEST_F(FocusTest, NewContentOnAScreenTakesTheKeyboardsFocusOnlyWhileTheKeyboardIsInUse) {
    auto screen = probe("A");
    show(screen);
    auto field = UITextField::make({20, 100, 300, 40});
    screen->view()->addSubview(field);
    auto next = button(*screen->view(), {20, 200, 80, 40});
    // The first Tab lands on the field and starts editing it; the second goes on to the button and
    // ends the editing.
    ASSERT_TRUE(UIFocus::moveNext());
    ASSERT_TRUE(UIFocus::moveNext());
    ASSERT_EQ(focusedView(), next);
    ASSERT_FALSE(field->isFirstResponder()) << "Tab took the editing away";
    // Given the view that should get the focus, it moves it there and answers true because the
    // keyboard has the focus on some stop.
    EXPECT_TRUE(UIFocus::layoutChanged(field));
    EXPECT_EQ(focusedView(), field);
    EXPECT_TRUE(field->isFirstResponder()) << "as a tap makes it";

    UIFocus::clear();  // the pointer was used
    ASSERT_TRUE(UserInput::tap(next));
    // After clear the keyboard is no longer in use, so new content must not bring the focus back
    // by itself.
    EXPECT_FALSE(UIFocus::layoutChanged(next)) << "no focus to move";
}

TEST_F(FocusTest, AScreenThatComesUpGivesTheFocusToItsFirstControlUnlessItRestsOnOneAlready) {
    enum class Before { nothing, onSecond, editingField };
    struct Case {
        const char* name;
        Before before;
        int expected;  // index into {first, second, field}
    };
    const std::vector<Case> cases = {
        {"nothing focused", Before::nothing, 0},
        {"already resting on a control", Before::onSecond, 1},
        {"a field being edited", Before::editingField, 2},
    };
    for (const auto& c : cases) {
        UIFocus::clear();
        auto screen = probe(c.name);
        show(screen);
        auto root = screen->view();
        auto field = UITextField::make({20, 300, 300, 40});
        root->addSubview(field);
        // Listed in the order that expected counts in. The field is added to the screen first but
        // lies lowest, so it is no candidate for the first stop.
        const std::vector<std::shared_ptr<UIView>> views = {button(*root, {20, 100, 80, 40}), button(*root, {20, 150, 80, 40}),
                                                           field};
        if (c.before == Before::onSecond) {
            ASSERT_TRUE(UIFocus::focus({views[1]})) << c.name;
        }
        if (c.before == Before::editingField) {
            ASSERT_TRUE(UserInput::tap(field)) << c.name;
        }
        // The focused button would be lost by clearing, so its row is left alone. The edited field
        // survives it as first responder, which is what that row is about.
        if (c.before != Before::onSecond) UIFocus::clear();  // nothing put there by the keyboard

        // The answer is true also when the focus stays where it was; it tells that the screen has
        // a focused control, not that the focus moved.
        EXPECT_TRUE(UIFocus::screenArrived()) << c.name;
        EXPECT_EQ(focusedView(), views[static_cast<std::size_t>(c.expected)]) << c.name;
    }

    // Back on top once a screen pushed over it went: where the focus was before.
    auto first = probe("first");
    auto nav = UINavigationController::make(first);
    show(nav);
    // It lies at 300, below the other button at 100, so coming back to it later cannot be mistaken
    // for landing on the screen's first stop.
    auto pushing = button(*first->view(), {20, 300, 80, 40});
    button(*first->view(), {20, 100, 80, 40});
    ASSERT_TRUE(UIFocus::focus({pushing}));
    auto second = probe("second");
    nav->pushViewController(second, false);
    queue().runUntilIdle();
    button(*second->view(), {20, 400, 80, 40});
    EXPECT_TRUE(UIFocus::screenArrived());
    // The view compared is the whole bar, as Back is a part of it and no view of its own here.
    EXPECT_EQ(focusedView(), nav->navigationBar()) << "the pushed screen's first stop, its Back";
    nav->popViewController(false);
    queue().runUntilIdle();
    EXPECT_TRUE(UIFocus::screenArrived());
    // The earlier place wins over the first control, which is the button at 100.
    EXPECT_EQ(focusedView(), pushing) << "the control that pushed it";

    UIFocus::clear();
    auto empty = probe("empty");
    show(empty);
    // With no stop to give the focus to, the answer is false and the focus stays empty.
    EXPECT_FALSE(UIFocus::screenArrived()) << "a screen without a control";
    EXPECT_FALSE(UIFocus::focused());
}

}  // namespace
