// The keyboard's stops on the real home screen and what it presents, in the order Tab visits
// them; the share sheet keeps the focus until it closes, and the focus is then back on Invite.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "HomeFixture.h"
#include "core/Constants.h"
#include "home/ExternalLinkViewController.h"
#include "platform/uikit/UIActivityViewController.h"
#include "support/FocusOrder.h"

namespace hometest {
namespace {

using Names = std::vector<std::string>;

class FocusOrderTest : public HomeTest {
  protected:
    void TearDown() override {
        uikit::UIFocus::clear();
        HomeTest::TearDown();
    }
    void note(const std::string& screen) { seen[screen] = testsupport::focusOrder(); }
    std::map<std::string, Names> seen;
};

TEST_F(FocusOrderTest, TheHomeScreenItsTabsAndWhatItPresents) {
    const std::map<std::string, Names> expected = {
        // The navigation bar's profile button, the page, the tab bar's items with the chat bubble
        // between them; the referral view's Invite lies under the page, where no finger reaches it.
        {"home tab", {"[profile]", "[page]", "Home", "[chatbubble]", "Invite"}},
        {"invite tab", {"[profile]", "Invite", "Home", "[chatbubble]", "Invite"}},
        {"share sheet", {"Copy", "Cancel"}},
        {"in-app browser", {"Close", "[page]"}},
    };
    arriveHome();
    note("home tab");

    // To the invite tab and its button by the keyboard.
    auto order = uikit::UIFocus::order();
    ASSERT_EQ(order.size(), 5u);
    ASSERT_TRUE(uikit::UIFocus::focus(order[4]));
    ASSERT_TRUE(uikit::UIFocus::activate());
    note("invite tab");
    ASSERT_TRUE(uikit::UIFocus::focus(uikit::UIFocus::order()[1]));
    ASSERT_TRUE(uikit::UIFocus::activate());
    auto sheet = std::dynamic_pointer_cast<uikit::UIActivityViewController>(home()->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    idle(0.5);
    note("share sheet");

    // Round inside the sheet only; Escape closes it and the focus is back on Invite.
    const auto copy = uikit::UIFocus::Item{sheet->view(), uikit::UIFocus::kShareCopy};
    const auto cancel = uikit::UIFocus::Item{sheet->view(), uikit::UIFocus::kShareCancel};
    EXPECT_EQ(uikit::UIFocus::focused(), copy) << "the sheet takes the focus as it comes up";
    for (const auto& next : {cancel, copy, cancel, copy}) {
        ASSERT_TRUE(uikit::UIFocus::moveNext());
        EXPECT_EQ(uikit::UIFocus::focused(), next);
    }
    ASSERT_TRUE(uikit::UIFocus::movePrevious());
    EXPECT_EQ(uikit::UIFocus::focused(), cancel);
    EXPECT_TRUE(uikit::UIFocus::escape());
    ASSERT_TRUE(settle([&] { return home()->presentedViewController() == nullptr; }));
    auto focused = uikit::UIFocus::focused();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->view, home()->inviteButton());

    // The in-app browser a page's link opens; Escape closes it.
    ASSERT_TRUE(uikit::UIFocus::focus(uikit::UIFocus::order()[2]));  // the Home tab
    ASSERT_TRUE(uikit::UIFocus::activate());
    ASSERT_TRUE(post({{"event", "EXTERNAL_LINK"}, {"data", {{"url", "https://news.example.org/a"}}}}));
    ASSERT_NE(std::dynamic_pointer_cast<ExternalLinkViewController>(home()->presentedViewController()), nullptr);
    idle(0.5);
    note("in-app browser");
    // The browser covers the whole window: the home screen's views leave it until the browser goes.
    ASSERT_TRUE(uikit::UIFocus::moveNext());
    EXPECT_EQ(testsupport::focusName(*uikit::UIFocus::focused()), "Close");
    EXPECT_TRUE(uikit::UIFocus::escape());
    ASSERT_TRUE(settle([&] { return home()->presentedViewController() == nullptr; }));
    focused = uikit::UIFocus::focused();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->view, home()->mainTabBar());
    EXPECT_EQ(focused->part, 0) << "back on the Home tab";

    for (const auto& [screen, names] : expected) {
        ASSERT_TRUE(seen.contains(screen)) << screen;
        EXPECT_EQ(seen.at(screen), names) << screen;
    }
}

}  // namespace
}  // namespace hometest
