// The controls that views draw themselves, as the keyboard's focus and a screen reader take them:
// one per tab, alert button, share-sheet button, back button and date wheel, in the focus's order,
// where each is drawn, with its name and state.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk/ViewPainter.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarItem.h"
#include "support/TestEnvironment.h"

namespace {

using gtkpresenter::ViewPainter;
using Kind = ViewPainter::Part::Kind;
using namespace uikit;

// What one drawn control should report. The last two members have defaults, so a plain button is
// written as kind, name and frame, a selected tab adds true, and a wheel passes false to reach its
// value.
struct Expected {
    Kind kind;
    std::string name;
    CGRect frame;
    bool selected = false;
    std::string value;
};

// Alerts and stacks post their work to the main queue.
class DrawnControlsTest : public testsupport::MainQueueTest {};

// Compares the parts position by position, so the order of the expected list is checked as well as
// its content. The size is asserted first because the loop indexes both lists; that assertion
// leaves only this helper, and the calling test runs on. Frames are compared exactly, without
// tolerance, so a computed expectation has to round to the same double as the painter's. A wheel's
// number and range are not compared here.
void expectParts(const UIView& view, const std::vector<Expected>& expected) {
    const auto parts = ViewPainter::parts(view);
    ASSERT_EQ(parts.size(), expected.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i) + ": " + expected[i].name);
        EXPECT_EQ(parts[i].kind, expected[i].kind);
        EXPECT_EQ(parts[i].name, expected[i].name);
        EXPECT_EQ(parts[i].frame.minX(), expected[i].frame.minX());
        EXPECT_EQ(parts[i].frame.minY(), expected[i].frame.minY());
        EXPECT_EQ(parts[i].frame.width(), expected[i].frame.width());
        EXPECT_EQ(parts[i].frame.height(), expected[i].frame.height());
        EXPECT_EQ(parts[i].selected, expected[i].selected);
        EXPECT_EQ(parts[i].value, expected[i].value);
    }
}

// Frames are in the bar's own points: the bar lies at y 618, yet its tabs start at 0. Two tabs
// share 200 points, 100 each. Taking the items away must leave no parts, although a selected item
// had been set.
TEST_F(DrawnControlsTest, TabsSplitTheBarAndTheShownOneIsSelected) {
    auto bar = UITabBar::make({0, 618, 200, 49});
    auto home = UITabBarItem::make("Home", std::nullopt, 1);
    auto invite = UITabBarItem::make("Invite", std::nullopt, 2);
    bar->setItems(std::vector{home, invite});
    bar->setSelectedItem(invite);
    expectParts(*bar, {{Kind::tab, "Home", {0, 0, 100, 49}}, {Kind::tab, "Invite", {100, 0, 100, 49}, true}});
    bar->setItems(std::nullopt);
    expectParts(*bar, {});
}

// Buttons are 44 high and end at the box's bottom edge, 150. Two share the row at 150 - 44 = 106,
// each 270 / 2 = 135 wide. Three take the full width and start at 150 - 3 * 44 = 18, then 62 and
// 106. The parts keep the order in which the actions were added, and the box's own origin of 52,
// 250 does not enter their frames.
TEST_F(DrawnControlsTest, AnAlertsButtonsSitAtTheFootOfItsBoxSideBySideWhenTwoElseStacked) {
    auto alert = UIAlertController::make("Title", "Message");
    auto view = alert->view();
    view->setFrame({52, 250, 270, 150});
    expectParts(*view, {});  // no buttons: a progress alert
    alert->addAction(UIAlertAction::make("Cancel", UIAlertAction::Style::cancel, nullptr));
    alert->addAction(UIAlertAction::make("OK", UIAlertAction::Style::defaultStyle, nullptr));
    expectParts(*view, {{Kind::button, "Cancel", {0, 106, 135, 44}}, {Kind::button, "OK", {135, 106, 135, 44}}});
    alert->addAction(UIAlertAction::make("Later", UIAlertAction::Style::defaultStyle, nullptr));
    expectParts(*view, {{Kind::button, "Cancel", {0, 18, 270, 44}},
                        {Kind::button, "OK", {0, 62, 270, 44}},
                        {Kind::button, "Later", {0, 106, 270, 44}}});
}

// Worked up from the bottom of 667 points: Cancel ends at 602 + 57 = 659, leaving 8, and Copy ends
// at 537 + 57 = 594, 8 above Cancel. With 8 at each side the width is 375 - 16 = 359.
TEST_F(DrawnControlsTest, TheShareSheetsButtonsAreWhereTheyAreDrawnInItsOwnPoints) {
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<std::string>{"text"});
    auto view = sheet->view();
    view->setFrame({0, 0, 375, 667});
    expectParts(*view, {{Kind::button, "Copy", {8, 537, 359, 57}}, {Kind::button, "Cancel", {8, 602, 359, 57}}});
}

// The same bar is read before and after the push: with the root screen alone it has no part, with
// a second screen it has one. The push is not animated, and the expected height comes from the bar
// itself, not from a fixed number.
TEST_F(DrawnControlsTest, TheBackButtonIsThereOnlyOnAPushedScreen) {
    auto navigation = UINavigationController::make(std::make_shared<UIViewController>());
    navigation->loadViewIfNeeded();
    const auto& bar = *navigation->navigationBar();
    expectParts(bar, {});
    navigation->pushViewController(std::make_shared<UIViewController>(), false);
    expectParts(bar, {{Kind::button, "Back", {0, 0, ViewPainter::kBackButtonWidth, bar.bounds().height()}}});
}

TEST_F(DrawnControlsTest, TheDateWheelsSayTheRowTheyStandAt) {
    auto picker = UIDatePicker::make({0, 0, 375, 216});
    std::tm day{};
    day.tm_year = 1990 - 1900;
    day.tm_mon = 2;
    day.tm_mday = 7;
    // Noon keeps the date clear of midnight, and -1 lets mktime work out whether daylight saving
    // applies, so an hour's shift cannot turn the 7th into a neighbouring day.
    day.tm_hour = 12;
    day.tm_isdst = -1;
    picker->setDate(std::chrono::system_clock::from_time_t(std::mktime(&day)));
    // The wheels meet at 55% and 72% of the width, giving 206.25, 63.75 and 105 points. The widths
    // stay written as differences because the comparison is exact and 0.72 - 0.55 need not equal
    // 0.17 as a double.
    expectParts(*picker, {{Kind::wheel, "Month", {0, 0, 375 * 0.55, 216}, false, "March"},
                          {Kind::wheel, "Day", {375 * 0.55, 0, 375 * (0.72 - 0.55), 216}, false, "7"},
                          {Kind::wheel, "Year", {375 * 0.72, 0, 375 * (1.0 - 0.72), 216}, false, "1990"}});
}

// A screen reader reads each wheel's value and range as numbers: the month from 1 to 12, the day
// up to the shown month's last, the year within the picker's bounds (a wide span when it has none).
TEST_F(DrawnControlsTest, TheDateWheelsTellTheirValueWithinTheirRange) {
    // Takes the month as people count it, from 1, and converts to the tm fields: 1992, 7, 4
    // becomes year 92, month 6, day 4, at noon local time.
    const auto at = [](int year, int month, int dayOfMonth) {
        std::tm day{};
        day.tm_year = year - 1900;
        day.tm_mon = month - 1;
        day.tm_mday = dayOfMonth;
        day.tm_hour = 12;
        day.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&day));
    };
    // The days column is the length of the shown month and so the day wheel's maximum. An absent
    // first or last year leaves that bound of the picker unset.
    const struct {
        int year, month, day;
        std::optional<int> firstYear, lastYear;
        double days, minimumYear, maximumYear;
    } cases[] = {
        {1992, 7, 4, std::nullopt, std::nullopt, 31, 1900, 2100},
        {2024, 2, 29, std::nullopt, std::nullopt, 29, 1900, 2100},  // a leap year's February
        {2023, 2, 10, std::nullopt, std::nullopt, 28, 1900, 2100},
        {1990, 4, 30, 1920, 2008, 30, 1920, 2008},                   // the picker's own bounds
        {1850, 12, 31, std::nullopt, std::nullopt, 31, 1850, 2100},  // outside the span: it widens
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        auto picker = UIDatePicker::make({0, 0, 375, 216});
        // The bounds run from 1 January to 31 December, so both end years are wholly allowed.
        if (c.firstYear) picker->setMinimumDate(at(*c.firstYear, 1, 1));
        if (c.lastYear) picker->setMaximumDate(at(*c.lastYear, 12, 31));
        picker->setDate(at(c.year, c.month, c.day));
        const auto parts = ViewPainter::parts(*picker);
        // Asserted, since the loop below indexes three parts without a further check.
        ASSERT_EQ(parts.size(), 3u);
        // One row per wheel in the order month, day, year, each holding value, minimum and
        // maximum. For 2024-2-29 the rows are 2, 1, 12, then 29, 1, 29, then 2024, 1900, 2100.
        const double expected[3][3] = {{double(c.month), 1, 12}, {double(c.day), 1, c.days},
                                       {double(c.year), c.minimumYear, c.maximumYear}};
        for (int w = 0; w < 3; ++w) {
            SCOPED_TRACE(parts[w].name);
            EXPECT_EQ(parts[w].number, expected[w][0]);
            EXPECT_EQ(parts[w].minimum, expected[w][1]);
            EXPECT_EQ(parts[w].maximum, expected[w][2]);
        }
    }
}

}  // namespace
