// The home screen in the window: its page comes from the web application with the identity token,
// the page's buttons drive the app through the bridge, and links and pushes from a second
// invocation reach the page.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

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
        ASSERT_TRUE(WindowSession::waitUntil([&] { return !servers.backendRequests("/mobile/feed").empty(); }, 120))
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
        [&] { return Screenshot(session.screenshot("home-5-chat")).firstRowOf(0x22, 0xaa, 0x77) < 0; }, 120))
        << "the panel covers the page";
    // These servers play no chat service: the messenger says so in its problem line.
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return Screenshot(session.screenshot("home-5-chat-unreachable")).firstRowOf(0xf8, 0xd7, 0xd2) >= 0; }, 120))
        << session.output();
    session.click(345, 38);
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return Screenshot(session.screenshot("home-6-chat-closed")).firstRowOf(0x22, 0xaa, 0x77) >= 0; }, 120));
    // Closing the panel leaves no input behind: a click on the page below its buttons does nothing
    // in the app, and nothing taps the profile button that lies under where Close was; the next
    // click, on the Home tab, reloads the feed.
    const auto feeds = servers.backendRequests("/mobile/feed").size();
    session.click(187, kBlankPageY);
    session.click(kHomeTabX, kHomeTabY);
    EXPECT_TRUE(WindowSession::waitUntil([&] { return servers.backendRequests("/mobile/feed").size() > feeds; }, 120))
        << "the click reaches the tab bar";
    EXPECT_TRUE(servers.backendRequests("/mobile/profile").empty()) << "no profile was opened";

    // A push asking to refresh the cards: the app runs the page's refresh hook and loads the feed
    // again, and either way the person sees new cards below the buttons.
    const int cardsTop = pageTop + 3 * kButtonHeight;
    ASSERT_TRUE(session.waitUntilStill("home-7-before-push"));  // the feed's reload has been drawn
    const Screenshot beforePush(session.screenshot("home-7-before-push"));
    EXPECT_EQ(session.invokeAgain({"--push", R"({"code":"refresh-cards"})"}), 0);
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] {
            const Screenshot now(session.screenshot("home-7-pushed"));
            return now.firstRowOf(0x22, 0xaa, 0x77) >= 0 && !now.sameAs(beforePush, 0, cardsTop, 375, 40);
        },
        120))
        << "the cards did not change\n" << session.output();

    // A link to the referrals switches the home screen's tab.
    const Screenshot before(session.screenshot("home-8-before-link"));
    EXPECT_EQ(session.invokeAgain({"goquillmoret://referrals"}), 0);
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return !Screenshot(session.screenshot("home-9-referrals")).sameAs(before, 0, 618, 375, 49); }, 120))
        << "the tab bar shows another tab";
}

// The desktop hands a link of the app's scheme to the program its entry names, as a browser or a
// mail program would through xdg-open; the program hands it on to the running window.
TEST_F(HomeWindowTest, ALinkOpenedFromTheDesktopReachesTheRunningWindow) {
    namespace fs = std::filesystem;
    reachHome("desktop");
    if (HasFatalFailure()) return;
    // The entry as installed into the person's data folder; it names the program by its command.
    const fs::path entry = QUILLMORET_DESKTOP_ENTRY;
    const auto applications = session.dataHome() / "applications";
    const auto bin = session.dataHome() / "bin";
    fs::create_directories(applications);
    fs::create_directories(bin);
    fs::copy_file(entry, applications / entry.filename());
    fs::create_symlink(QUILLMORET_PROGRAM, bin / "quillmoret");
    ASSERT_EQ(session.run({"update-desktop-database", applications.string()}), 0);
    const char* path = std::getenv("PATH");
    const std::string searchPath = "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin");

    const Screenshot before(session.screenshot("desktop-5-before-link"));
    EXPECT_EQ(session.run({"env", searchPath, "xdg-open", "goquillmoret://referrals"}, 120), 0);
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return !Screenshot(session.screenshot("desktop-6-referrals")).sameAs(before, 0, 618, 375, 49); }, 120))
        << "the tab bar shows another tab\n" << session.output();
}

TEST_F(HomeWindowTest, ASignedInLaunchShowsThePageWithoutTheInviteContent) {
    reachHome("relaunch");
    if (HasFatalFailure()) return;
    session.quit();
    session.launch();
    waitForPage("relaunch-5-home");
}

// However a person ends the program (the window's close button, Ctrl+Q or Ctrl+W, the session's
// end or a terminal's Ctrl+C or hang-up), it ends with success and no crash report, and passes
// through "will resign active" on its way out, as a phone application does: a messenger open at the
// end does not cover home at the next launch. The chat service holds the messenger's request
// while the program ends: nothing of the program is still running when it exits.
TEST_F(HomeWindowTest, EveryWayOutEndsCleanlyAndAnOpenMessengerDoesNotCoverHomeAtTheNextLaunch) {
    // Held until the servers stop, long after every exit.
    servers.backend.respond("GET", "/chat/conversation",
                            testsupport::ScriptedResponse::json(200, R"({"messages":[]})").heldAt("chat poll"));
    const auto crashReports = [&] {
        const auto folder = session.dataFolder() / "crash-reports";
        std::error_code error;
        return std::filesystem::exists(folder, error) && !std::filesystem::is_empty(folder, error);
    };
    // On the welcome screen first: a window with no web page and no messenger.
    session.launch();
    ASSERT_TRUE(LocalServers::waitForWelcome(session, "ways-0-welcome")) << session.output();
    ASSERT_EQ(session.close(), 0) << "closed on welcome\n" << session.output();
    EXPECT_FALSE(crashReports());

    reachHome("ways");
    if (HasFatalFailure()) return;
    const struct {
        const char* name;
        std::function<int()> end;
    } ends[] = {
        {"close", [&] { return session.close(); }},
        {"ctrl-q", [&] { session.key("ctrl+q"); return session.ended(); }},
        {"ctrl-w", [&] { session.key("ctrl+w"); return session.ended(); }},
        {"sigterm", [&] { return session.quit(SIGTERM); }},
        {"sigint", [&] { return session.quit(SIGINT); }},
        {"sighup", [&] { return session.quit(SIGHUP); }},
    };
    std::size_t held = 0;  // the chat requests asked so far
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        const std::string name = std::string("ways-") + end.name;
        clickButton(0);
        ASSERT_TRUE(WindowSession::waitUntil(
            [&] { return Screenshot(session.screenshot(name + "-1-chat")).firstRowOf(0x22, 0xaa, 0x77) < 0; }, 120))
            << "the messenger did not open";
        ASSERT_TRUE(WindowSession::waitUntil([&] { return servers.backendRequests("/chat/conversation").size() > held; },
                                             120))
            << "the messenger asked the chat service nothing\n" << session.output();
        held = servers.backendRequests("/chat/conversation").size();
        EXPECT_EQ(end.end(), 0) << session.output();
        EXPECT_EQ(session.output().find("LeakSanitizer"), std::string::npos) << session.output();
        EXPECT_FALSE(crashReports()) << session.output();
        EXPECT_EQ(session.output().find("AddressSanitizer"), std::string::npos) << session.output();
        EXPECT_EQ(session.output().find("still running at exit"), std::string::npos) << session.output();
        session.launch();
        waitForPage(name + "-2-relaunched");
        if (HasFatalFailure()) return;
    }
}

// With the backend down, home shows the app's own page with Try again, never the engine's error
// text; once the backend is back, the page loads (by itself, or when the person asks).
TEST_F(HomeWindowTest, TheBackendDownShowsTheAppsOwnPageUntilItComesBack) {
    reachHome("down");
    if (HasFatalFailure()) return;
    servers.setBackendDown(true);
    // The Home tab loads the page again, which gets no answer now.
    session.click(kHomeTabX, kHomeTabY);
    ASSERT_TRUE(WindowSession::waitUntil(
        [&] {
            const Screenshot shot(session.screenshot("down-5-unreachable"));
            // The page's green button gone, the Try again button's tint in its place.
            return shot.firstRowOf(0x22, 0xaa, 0x77) < 0 && shot.pixelsNear(0x00, 0x66, 0xcc, 100, 250, 175, 100) > 40;
        },
        120))
        << session.output();
    EXPECT_NE(session.output().find("Home page not loaded"), std::string::npos) << session.output();

    servers.setBackendDown(false);
    session.click(187, 64 + 210 + 22);  // Try again
    waitForPage("down-6-back");
}

TEST_F(HomeWindowTest, AnExternalLinkOpensTheInAppBrowser) {
    reachHome("browser");
    if (HasFatalFailure()) return;
    clickButton(1);
    EXPECT_TRUE(WindowSession::waitUntil([&] { return !servers.backendRequests("/mobile/outside").empty(); }, 120))
        << session.output();
    // The in-app browser shows the page (the served page has the same green first button), below
    // its own band with the Close button.
    EXPECT_TRUE(WindowSession::waitUntil(
        [&] { return Screenshot(session.screenshot("browser-5-outside")).firstRowOf(0x22, 0xaa, 0x77) > 0; }, 120));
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
        120))
        << session.output();
}

}  // namespace
