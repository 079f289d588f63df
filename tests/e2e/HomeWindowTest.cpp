// The home screen in the window: its page comes from the web application with the identity token,
// the page's buttons drive the app through the bridge, and links and pushes from a second
// invocation reach the page.
#include <gtest/gtest.h>

#include "e2e/LocalServers.h"
#include "e2e/WindowSession.h"

namespace {

using e2e::LocalServers;
using e2e::Screenshot;
using e2e::WindowSession;

// Where the page's three buttons land in the window: the page starts at the top of the home
// screen's web view, each button 120 points tall.
int pageTop = 0;
constexpr int kButtonHeight = 120;
// The Home tab's item in the tab bar.
constexpr int kHomeTabX = 70, kHomeTabY = 640;
// A point on the page below its buttons.
constexpr int kBlankPageY = 520;

class HomeWindowTest : public ::testing::Test {
  protected:
    // Signs in and waits until the home page was asked for and drawn.
    void reachHome(const std::string& name) {
        session.launch();
        LocalServers::signIn(session, name);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WindowSession::waitUntil([&] { return !servers.backendRequests("/mobile/feed").empty(); }, 30))
            << session.output();
        waitForPage(name + "-4-home");
    }
    // Waits until the page shows; until then the home tab shows nothing of the Invite tab's
    // content that lies beneath the page.
    void waitForPage(const std::string& shot) {
        const auto page = LocalServers::waitForHomePage(session, shot);
        pageTop = page.top;
        ASSERT_GE(pageTop, 0) << session.output();
        EXPECT_EQ(page.staleShots, 0) << "the Invite tab's content showed under the Home tab before the page";
    }
    void clickButton(int index) { session.click(187, pageTop + kButtonHeight * index + kButtonHeight / 2); }

    LocalServers servers{"none"};
    WindowSession session;
};

TEST_F(HomeWindowTest, ThePageComesWithTheTokenAndItsButtonsDriveTheApp) {
    reachHome("home");
    if (HasFatalFailure()) return;
    EXPECT_EQ(servers.backendRequests("/mobile/feed").front().header("Authorization").value_or(""), servers.idToken);

    // "CHAT" shows the messenger panel over the window; its Close button hides it again.
    clickButton(0);
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return Screenshot(session.screenshot("home-5-chat")).firstRowOf(0x22, 0xaa, 0x77) < 0; }, 20))
        << "the panel covers the page";
    session.click(345, 38);
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return Screenshot(session.screenshot("home-6-chat-closed")).firstRowOf(0x22, 0xaa, 0x77) >= 0; }, 20));
    // Closing the panel leaves no input behind: a click on the page below its buttons does nothing
    // in the app, and nothing taps the profile button that lies under where Close was; the next
    // click, on the Home tab, reloads the feed.
    const auto feeds = servers.backendRequests("/mobile/feed").size();
    session.click(187, kBlankPageY);
    session.click(kHomeTabX, kHomeTabY);
    EXPECT_TRUE(WindowSession::waitUntil([&] { return servers.backendRequests("/mobile/feed").size() > feeds; }, 20))
        << "the click reaches the tab bar";
    EXPECT_TRUE(servers.backendRequests("/mobile/profile").empty()) << "no profile was opened";

    // A push asking to refresh the cards runs the page's refresh hook, which records it. The same
    // push also reloads the feed, and the hook's record can be lost with the page it ran in; a
    // second push is then a person's second try.
    bool recorded = false;
    for (int attempt = 0; attempt < 3 && !recorded; ++attempt) {
        EXPECT_EQ(session.invokeAgain({"--push", R"({"code":"refresh-cards"})"}), 0);
        recorded = WindowSession::waitUntil(
            [&] {
                for (const auto& r : servers.backendRequests("/mobile/record"))
                    if (r.query == "refresh-cards") return true;
                return false;
            },
            10);
    }
    EXPECT_TRUE(recorded) << session.output();

    // A link to the referrals switches the home screen's tab.
    const Screenshot before(session.screenshot("home-7-before-link"));
    EXPECT_EQ(session.invokeAgain({"goquillmoret://referrals"}), 0);
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return !Screenshot(session.screenshot("home-8-referrals")).sameAs(before, 0, 618, 375, 49); }, 20))
        << "the tab bar shows another tab";
}

TEST_F(HomeWindowTest, ASignedInLaunchShowsThePageWithoutTheInviteContent) {
    reachHome("relaunch");
    if (HasFatalFailure()) return;
    session.quit();
    session.launch();
    waitForPage("relaunch-5-home");
}

TEST_F(HomeWindowTest, AnExternalLinkOpensTheInAppBrowser) {
    reachHome("browser");
    if (HasFatalFailure()) return;
    clickButton(1);
    EXPECT_TRUE(WindowSession::waitUntil([&] { return !servers.backendRequests("/mobile/outside").empty(); }, 20))
        << session.output();
    // The in-app browser shows the page (the served page has the same green first button), below
    // its own band with the Close button.
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return Screenshot(session.screenshot("browser-5-outside")).firstRowOf(0x22, 0xaa, 0x77) > 0; }, 20));
}

TEST_F(HomeWindowTest, LogoutEndsOnTheWelcomeScreen) {
    reachHome("logout");
    if (HasFatalFailure()) return;
    clickButton(2);
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] {
            Screenshot shot(session.screenshot("logout-5-welcome"));
            const int dark = shot.darkPixels(0, 110, 375, 100);
            return shot.firstRowOf(0xaa, 0x22, 0x77) < 0 && dark > 300 && dark < 10000;
        },
        30))
        << session.output();
}

}  // namespace
